#include "net/deadline.hpp"

#include <boost/asio/steady_timer.hpp>

#include <time.h>

namespace vorn::net {

namespace {

// Deadlines are set several times per request: they read the coarse
// monotonic clock (a few ticks of resolution, five times cheaper here than
// the precise one). steady_clock is the same clock at full resolution.
SocketDeadline::Clock::time_point coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return SocketDeadline::Clock::time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

// A deadline set from the coarse clock may lie up to this much before the
// precise time it stands for: the check allows for it, so that a timer
// that fires on time never finds its deadline a tick away and waits again.
constexpr auto kCoarseSlack = std::chrono::milliseconds(10);

}  // namespace

struct SocketDeadline::State : std::enable_shared_from_this<State> {
    State(UnixSocket& watched, Clock::duration every)
        : timer(watched.get_executor()), socket(&watched), check_every(every) {}

    void arm() {
        const auto now = Clock::now();
        timer.expires_at(std::min(deadline, now + check_every));
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) { self->fired(error); });
    }

    void fired(const boost::system::error_code& error) {
        if (error || socket == nullptr) return;  // stopped
        if (Clock::now() + kCoarseSlack >= deadline) {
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

void SocketDeadline::expires_after(Clock::duration timeout) { state_->deadline = coarse_now() + timeout; }

void SocketDeadline::clear() { state_->deadline = Clock::time_point::max(); }

void SocketDeadline::stop() {
    state_->socket = nullptr;
    state_->timer.cancel();
}

bool SocketDeadline::expired() const { return state_->expired; }

}  // namespace vorn::net
