/*
 * Runs many client WebSockets over one Unix socket path from a single epoll set. Opening connects
 * in batches and polls in between, so the upgrade answers are read by the same path as later
 * events: each ready socket is read into one shared buffer, parsed, and its text frames go to the
 * callback. The client's index travels in the epoll data, and the open and upgrading counters have
 * to change together with a client's state. Nothing here locks, so calls on one fleet must not
 * overlap, and pings are answered only while someone polls.
 */
#include "events/ws_fleet.hpp"

#include "load/latency.hpp"
#include "load/ws_frames.hpp"
#include "support/unix_socket.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace bench {

using vorn::test::connect_unix;
using vorn::test::listen_unix;
using vorn::test::write_all;

namespace {
constexpr std::size_t kMaxUpgrading = 256;
// Matched as plain text anywhere in a frame, without parsing JSON, so a ping spelled with a space
// after the colon would reach the callback as an event.
constexpr std::string_view kPingType = "\"type\":\"ping\"";
constexpr std::string_view kPong = "{\"type\":\"pong\"}";
}  // namespace

WsFleet::WsFleet(std::string ui_socket) : ui_socket_(std::move(ui_socket)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    buffer_.resize(256 * 1024);
}

WsFleet::~WsFleet() {
    for (std::size_t i = 0; i < clients_.size(); ++i) close_client(i);
    ::close(epoll_);
}

// A second call returns at the descriptor check, so each counter drops once per socket. Closing
// the descriptor also takes it out of the epoll set.
void WsFleet::close_client(std::size_t index) {
    auto& client = clients_[index];
    if (client.fd < 0) return;
    ::close(client.fd);
    client.fd = -1;
    if (client.state == State::Open) --open_;
    if (client.state == State::Upgrading) --upgrading_;
    client.state = State::Closed;
}

std::size_t WsFleet::open(const std::vector<std::uint64_t>& user_of_socket, double seconds, const OnEvent& on_event) {
    const auto deadline = now_ns() + static_cast<std::uint64_t>(seconds * 1e9);
    clients_.resize(user_of_socket.size());
    std::size_t next = 0;
    while ((next < clients_.size() || upgrading_ > 0) && now_ns() < deadline) {
        // A bounded number of upgrades in flight keeps the listen backlog short.
        for (; next < clients_.size() && upgrading_ < kMaxUpgrading; ++next) {
            auto& client = clients_[next];
            // Cleared so that the check below cannot mistake an older error for this connect's.
            errno = 0;
            client.fd = connect_unix(ui_socket_);
            if (client.fd < 0 && (errno == EMFILE || errno == ENFILE)) {
                // Every entry not yet tried is counted at once: a failure at index 19,990 of
                // 25,000 adds 5,010. Moving `next` to the end stops further connects, while
                // upgrades in flight are still awaited.
                over_own_limit_ += clients_.size() - next;
                client.state = State::Closed;
                next = clients_.size();
                break;
            }
            if (client.fd < 0 ||
                !write_all(client.fd, ws_upgrade_request("/ws/user/" + std::to_string(user_of_socket[next])))) {
                ++refused_;
                if (client.fd >= 0) ::close(client.fd);
                client.fd = -1;
                client.state = State::Closed;
                continue;
            }
            ++upgrading_;
            epoll_event event{EPOLLIN, {.u64 = next}};
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, client.fd, &event);
        }
        poll(10, on_event);
    }
    return open_;
}

void WsFleet::poll(int timeout_ms, const OnEvent& on_event) {
    epoll_event events[512];
    const int count = ::epoll_wait(epoll_, events, 512, timeout_ms);
    for (int i = 0; i < count; ++i) on_readable(events[i].data.u64, on_event);
}

void WsFleet::on_readable(std::size_t index, const OnEvent& on_event) {
    for (;;) {
        // Looked up and checked again each round, because consume() may have closed the socket.
        auto& client = clients_[index];
        if (client.fd < 0) return;
        const ssize_t n = ::read(client.fd, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            if (client.state == State::Upgrading) ++refused_;
            close_client(index);
            return;
        }
        std::string_view data(buffer_.data(), static_cast<std::size_t>(n));
        if (client.pending.empty()) {
            consume(index, data, on_event);
        } else {
            // Moved into its own string because consume() assigns to `pending` while its view of
            // the data is still in use.
            std::string joined = std::move(client.pending);
            client.pending.clear();
            joined.append(data);
            consume(index, joined, on_event);
        }
        // A short read means the socket is drained for now. The epoll registration is
        // level-triggered, so later bytes are reported again.
        if (static_cast<std::size_t>(n) < buffer_.size()) return;
    }
}

void WsFleet::consume(std::size_t index, std::string_view data, const OnEvent& on_event) {
    auto& client = clients_[index];
    if (client.state == State::Upgrading) {
        const auto end = data.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            client.pending.assign(data);
            return;
        }
        // Either answer ends the upgrade. The failure branch closes the socket itself, since
        // close_client() would lower this counter a second time.
        --upgrading_;
        if (data.substr(0, 12) != "HTTP/1.1 101") {
            ++failed_;
            ::close(client.fd);
            client.fd = -1;
            client.state = State::Closed;
            return;
        }
        client.state = State::Open;
        ++open_;
        data.remove_prefix(end + 4);
    }
    for (;;) {
        std::size_t size = 0;
        const auto frame = next_ws_frame(data, size);
        // No complete frame is left; the remainder waits in `pending` for the next read.
        if (size == 0) break;
        data.remove_prefix(size);
        if (frame.opcode == 8) {
            close_client(index);
            return;
        }
        if (frame.opcode == 9) {
            write_all(client.fd, masked_ws_frame(10, frame.payload));
        } else if (frame.opcode == 1) {
            if (frame.payload.find(kPingType) != std::string_view::npos)
                write_all(client.fd, masked_ws_frame(1, kPong));
            else
                on_event(index, frame.payload);
        }
    }
    client.pending.assign(data);
}

}  // namespace bench
