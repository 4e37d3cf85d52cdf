// One user's live-event session: numbers every event of the user, keeps the
// newest for replay and broadcasts them to every open socket of the user.
#pragma once

#include "event_subscriber/broadcast_channel.hpp"
#include "events.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::event_subscriber {

inline constexpr std::size_t kBroadcastCapacity = 1024;
inline constexpr std::size_t kReplayCapacity = 500;

inline constexpr std::string_view kResumeNoBuffer = "no_buffer";
inline constexpr std::string_view kResumeTooOld = "too_old";

// Either the events to replay (oldest first, possibly none) or why there are none.
struct ResumeResult {
    std::vector<events::EncodedEvent> events;
    std::string_view failure;  // empty on success, else kResumeNoBuffer or kResumeTooOld
};

class UserSession {
public:
    // `capacity` is the broadcast capacity; the newest kReplayCapacity events
    // of the broadcast ring double as the replay buffer, so an event is stored
    // once and the buffer append and the broadcast are one step.
    explicit UserSession(std::size_t capacity);
    ~UserSession();
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    // Gives the event the next number, stores it and broadcasts it; returns
    // the number. `body` is the event's shared text (events::encode_event_body).
    std::uint64_t deliver(std::shared_ptr<const std::string> body);
    BroadcastReceiver subscribe() { return channel_->subscribe(); }
    std::size_t receiver_count() const { return channel_->receiver_count(); }
    // What a browser that has seen everything up to `resume_from` missed.
    ResumeResult resume(std::uint64_t resume_from) const;

private:
    std::shared_ptr<BroadcastChannel> channel_;
    // Only the subscriber task advances it.
    std::atomic<std::uint64_t> next_seq_{1};
};

}  // namespace vorn::event_subscriber
