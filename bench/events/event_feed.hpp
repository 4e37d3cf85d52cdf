// The test side of events.sock: listens where the services' subscribers
// connect (one per instance) and writes length-prefixed envelopes to each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class EventFeed {
public:
    explicit EventFeed(const std::string& path);
    ~EventFeed();
    EventFeed(const EventFeed&) = delete;
    EventFeed& operator=(const EventFeed&) = delete;

    bool listening() const { return listener_ >= 0; }
    // Waits for `readers` services to connect; false after `seconds`.
    bool accept(double seconds, std::size_t readers = 1);
    // Sets the recipients of the envelopes that follow.
    void set_recipients(const std::vector<std::uint64_t>& users);
    // Writes one "typing.stop" envelope whose "channel_id" carries the
    // monotonic time of the write and "user_id" the event's number.
    bool send(std::uint64_t event_id);

private:
    int listener_ = -1;
    std::vector<int> connections_;
    std::string recipients_json_ = "[]";
    std::string frame_;
};

}  // namespace bench
