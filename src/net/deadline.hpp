// A deadline on a socket: when it passes, the socket is closed, so whatever
// waits on it fails at once. Moving the deadline is one clock read: the
// timer behind it only ever waits up to `check_every` and, when it fires
// before the deadline, waits again. A caller that only sets deadlines at
// least `check_every` ahead therefore never moves the timer, and a busy
// connection costs no timer operation per request.
#pragma once

#include "net/unix_socket.hpp"

#include <chrono>
#include <memory>

namespace vorn::net {

class SocketDeadline {
public:
    using Clock = std::chrono::steady_clock;

    SocketDeadline(UnixSocket& socket, Clock::duration check_every);
    ~SocketDeadline();  // stops watching; the socket is left as it is
    SocketDeadline(const SocketDeadline&) = delete;
    SocketDeadline& operator=(const SocketDeadline&) = delete;

    // The socket is closed once `timeout` has passed from now.
    void expires_after(Clock::duration timeout);
    // No deadline until the next expires_after.
    void clear();
    // Stops watching for good, before the socket is handed on.
    void stop();
    // Whether the deadline passed and closed the socket.
    bool expired() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vorn::net
