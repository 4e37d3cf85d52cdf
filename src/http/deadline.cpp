/*
 * Closes a socket whose owner overstays its current time limit, so that its pending read or write
 * fails. One timer wakes at intervals and compares the clock with the deadline, so moving the
 * deadline is a plain assignment that touches no timer. The timer's handler shares the state and
 * may outlive the owner.
 */
#include "http/deadline.hpp"

#include <boost/asio/steady_timer.hpp>

namespace vorn::http {

struct SocketDeadline::State : std::enable_shared_from_this<State> {
    State(UnixSocket& watched, Clock::duration every)
        : timer(watched.get_executor()), socket(&watched), check_every(every) {}

    void arm() {
        const auto now = Clock::now();
        // With a 5 s interval and a 10 s limit set at 3 s, the wakes come at 5, 10 and 13 s. A
        // limit shorter than the interval can be noticed late.
        timer.expires_at(std::min(deadline, now + check_every));
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) { self->fired(error); });
    }

    void fired(const boost::system::error_code& error) {
        // A wake already queued when stop() runs carries no error, hence the null test.
        if (error || socket == nullptr) return;  // stopped
        if (Clock::now() >= deadline) {
            expired = true;
            boost::system::error_code ignored;
            socket->close(ignored);
            return;
        }
        arm();
    }

    boost::asio::steady_timer timer;
    UnixSocket* socket;  // null once stopped
    Clock::duration check_every;
    Clock::time_point deadline = Clock::time_point::max();
    bool expired = false;
};

SocketDeadline::SocketDeadline(UnixSocket& socket, Clock::duration check_every)
    : state_(std::make_shared<State>(socket, check_every)) {
    state_->arm();
}

SocketDeadline::~SocketDeadline() { stop(); }

void SocketDeadline::expires_after(Clock::duration timeout) { state_->deadline = Clock::now() + timeout; }

void SocketDeadline::clear() { state_->deadline = Clock::time_point::max(); }

void SocketDeadline::stop() {
    state_->socket = nullptr;
    state_->timer.cancel();
}

bool SocketDeadline::expired() const { return state_->expired; }

}  // namespace vorn::http
