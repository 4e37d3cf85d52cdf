/*
 * Plays the publisher of a local event stream: it listens on a Unix socket, collects the readers
 * that connect, and writes the same framed JSON event to each of them. A caller accepts the
 * readers first, then sets the recipients, then sends; an event goes only to connections already
 * accepted.
 */
#include "events/event_feed.hpp"

#include "load/latency.hpp"
#include "support/unix_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

using vorn::test::connect_unix;
using vorn::test::listen_unix;
using vorn::test::write_all;

EventFeed::EventFeed(const std::string& path) : listener_(listen_unix(path)) {}

EventFeed::~EventFeed() {
    for (const int connection : connections_) ::close(connection);
    if (listener_ >= 0) ::close(listener_);
}

bool EventFeed::accept(double seconds, std::size_t readers) {
    const auto deadline = now_ns() + static_cast<std::uint64_t>(seconds * 1e9);
    while (connections_.size() < readers) {
        const auto now = now_ns();
        if (now >= deadline) return false;
        pollfd waiting{listener_, POLLIN, 0};
        // The added 1 rounds up: with under a millisecond left the division gives 0, and poll
        // would spin instead of waiting.
        if (::poll(&waiting, 1, static_cast<int>((deadline - now) / 1'000'000) + 1) != 1) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) connections_.push_back(connection);
    }
    return true;
}

void EventFeed::set_recipients(const std::vector<std::uint64_t>& users) {
    recipients_json_.clear();
    recipients_json_ += '[';
    for (std::size_t i = 0; i < users.size(); ++i) {
        if (i) recipients_json_ += ',';
        recipients_json_ += std::to_string(users[i]);
    }
    recipients_json_ += ']';
}

bool EventFeed::send(std::uint64_t event_id) {
    const std::string tail = ",\"user_id\":" + std::to_string(event_id) + "}}";
    std::string json = "{\"recipients\":" + recipients_json_ + ",\"event\":{\"type\":\"typing.stop\",\"channel_id\":";
    json += std::to_string(now_ns());
    json += tail;
    const auto size = static_cast<std::uint32_t>(json.size());
    frame_.clear();
    // The length goes out high byte first: 300 bytes become 00 00 01 2c.
    for (int shift : {24, 16, 8, 0}) frame_ += static_cast<char>((size >> shift) & 0xff);
    frame_ += json;
    bool written = true;
    // write_all stands before the &&, so a failed connection does not keep the later ones from
    // getting the event.
    for (const int connection : connections_) written = write_all(connection, frame_) && written;
    return written;
}

}  // namespace bench
