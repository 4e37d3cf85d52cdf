#include "net/hangup_watch.hpp"

#include <poll.h>

namespace vorn::net {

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

    // The wait re-registers the socket with the reactor, which reports its
    // state as it is now: a client gone before the watch began wakes it at
    // once too. Readable input without a hang-up ends the watch: waiting
    // again would wake again at once for the same input, and the exchange
    // keeps its own deadline.
    void wait() {
        client.async_wait(UnixSocket::wait_read, [self = shared_from_this()](const boost::system::error_code& error) {
            if (error || !self->active) return;
            self->active = false;
            if (!peer_gone(self->client)) return;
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
    state_ = std::make_shared<State>(*client_, std::move(on_hangup));
    state_->wait();
}

HangupWatch::~HangupWatch() {
    if (!state_ || !state_->active) return;
    state_->active = false;
    boost::system::error_code ignored;
    client_->cancel(ignored);
}

bool HangupWatch::hung_up() const { return state_ && state_->hung_up; }

}  // namespace vorn::net
