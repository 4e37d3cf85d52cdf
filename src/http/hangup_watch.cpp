#include "http/hangup_watch.hpp"

#include <poll.h>

namespace vorn::http {

namespace {

// The peer closed its end (or the connection failed). Readable input alone
// (a pipelined request, or a shut-down sending side) is not a hang-up.
bool peer_gone(UnixSocket& socket) {
    pollfd entry{socket.native_handle(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

struct HangupWatch::State : std::enable_shared_from_this<State> {
    State(UnixSocket& watched, std::function<void()> callback) : client(watched), on_hangup(std::move(callback)) {}

    // Wakes on every change of the socket's read side (the reactor reports
    // edges), so a pipelined request wakes it once, not in a loop.
    void wait() {
        client.async_wait(UnixSocket::wait_read, [self = shared_from_this()](const boost::system::error_code& error) {
            if (error || !self->active) return;
            if (!peer_gone(self->client)) return self->wait();
            self->active = false;
            self->hung_up = true;
            self->on_hangup();
        });
    }

    UnixSocket& client;
    std::function<void()> on_hangup;
    bool active = true;
    bool hung_up = false;
};

HangupWatch::HangupWatch(UnixSocket* client, std::function<void()> on_hangup) : client_(client) {
    if (client_ == nullptr || !client_->is_open()) return;
    // A hang-up that came before the watch raised its edge already: ask now.
    if (peer_gone(*client_)) {
        gone_at_start_ = true;
        return;
    }
    state_ = std::make_shared<State>(*client_, std::move(on_hangup));
    state_->wait();
}

HangupWatch::~HangupWatch() {
    if (!state_) return;
    const bool waiting = state_->active;
    state_->active = false;
    if (waiting) {
        boost::system::error_code ignored;
        client_->cancel(ignored);
    }
}

bool HangupWatch::hung_up() const { return gone_at_start_ || (state_ && state_->hung_up); }

}  // namespace vorn::http
