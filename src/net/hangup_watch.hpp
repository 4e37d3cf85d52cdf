// Notices a client that hangs up while its request waits on something else
// (the backend): the waiting work can then stop instead of finishing for
// nobody. Only a full close counts: a client that has shut down its sending
// side still waits for the answer. A client that sends more (a pipelined
// request) ends the watch: the waiting work then runs to its own deadline.
#pragma once

#include "net/unix_socket.hpp"

#include <functional>
#include <memory>

namespace vorn::net {

class HangupWatch {
public:
    // Watches `client` (none: watches nothing) and calls `on_hangup` once,
    // on the client's I/O thread, if it hangs up while the watch lives. The
    // client must be idle meanwhile: nothing else may wait on it.
    HangupWatch(UnixSocket* client, std::function<void()> on_hangup);
    ~HangupWatch();
    HangupWatch(const HangupWatch&) = delete;
    HangupWatch& operator=(const HangupWatch&) = delete;

    // The client has hung up (perhaps before the watch began).
    bool hung_up() const;

private:
    struct State;
    UnixSocket* client_;
    std::shared_ptr<State> state_;
};

}  // namespace vorn::net
