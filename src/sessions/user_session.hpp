// One user's live-event session: numbers every event of the user, keeps the
// newest for replay and broadcasts them to every open socket of the user.
#pragma once

#include "events/events.hpp"
#include "sessions/broadcast_channel.hpp"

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

// Why a browser's cursor cannot be served, and why a live socket is told it
// missed events; the browser catches up through RPC calls on any of them.
inline constexpr std::string_view kResumeNoBuffer = "no_buffer";
inline constexpr std::string_view kResumeTooOld = "too_old";
// The events stream was interrupted after the cursor: events written while
// the service was away from it reached nobody.
inline constexpr std::string_view kResumeInterrupted = "interrupted";
// The socket fell so far behind that the oldest of its unread events were dropped.
inline constexpr std::string_view kResumeLagged = "lagged";
// The backend wrote an event for the user that the service could not read.
inline constexpr std::string_view kResumeDropped = "dropped";

// {"reason":"<reason>","type":"resume.failed"}
std::string resume_failed_message(std::string_view reason);

// Either the events to replay (oldest first, possibly none) or why there are none.
struct ResumeResult {
    std::vector<events::EncodedEvent> events;
    std::string_view failure;  // empty on success, else one of the kResume* reasons
};

// Event text held by a set of sessions together (the session map's sessions),
// and the most it has been since the high mark was last taken back to it.
struct RetainedTotal {
    std::atomic<std::size_t> bytes{0};
    std::atomic<std::size_t> high_mark{0};
};

class UserSession {
public:
    // `capacity` is the broadcast capacity; the newest kReplayCapacity events
    // of the broadcast ring double as the replay buffer, so an event is stored
    // once and the buffer append and the broadcast are one step. The ring
    // holds at most `retain_bytes` of event text (always the newest event).
    // Numbers start at `first_seq`.
    // What the session holds is counted in `total`, when given.
    explicit UserSession(std::size_t capacity, std::uint64_t first_seq = 1,
                         std::size_t retain_bytes = BroadcastChannel::kUnbounded,
                         std::shared_ptr<RetainedTotal> total = nullptr);
    ~UserSession();
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    // Gives the event the next number, stores it and broadcasts it; returns
    // the number. `body` is the event's shared text (events::encode_event_body).
    std::uint64_t deliver(std::shared_ptr<const std::string> body);
    // Tells every open socket, through the ring, that events may have been
    // lost here; a later resume from a cursor before this point fails.
    void mark_interrupted();
    // The same for an event meant for the user that could not be read.
    void mark_dropped();
    BroadcastReceiver subscribe() { return channel_->subscribe(); }
    std::size_t receiver_count() const { return channel_->receiver_count(); }
    std::size_t held_bytes() const { return held_.load(std::memory_order_relaxed); }
    // Drops the oldest events while the session holds more than `max_bytes`
    // (the newest is kept): sockets and resumes that needed them are told.
    void shrink_to(std::size_t max_bytes);
    // The number the next event will get.
    std::uint64_t next_seq() const { return next_seq_.load(std::memory_order_relaxed); }
    // What a browser that has seen everything up to `resume_from` missed.
    ResumeResult resume(std::uint64_t resume_from) const;

private:
    std::shared_ptr<BroadcastChannel> channel_;
    std::shared_ptr<RetainedTotal> total_;
    // What the ring held after its last change; only the subscriber task changes it.
    std::atomic<std::size_t> held_{0};
    void note_held(std::size_t now);
    // Only the subscriber task advances it.
    std::atomic<std::uint64_t> next_seq_;
    // The first number handed out after the latest interruption (0: none).
    // Kept apart from the ring, whose oldest items (the notice among them)
    // may already be gone while the events after it are still replayable.
    std::atomic<std::uint64_t> interrupted_before_{0};
    // The same for the latest event that was dropped.
    std::atomic<std::uint64_t> dropped_before_{0};
};

}  // namespace vorn::event_subscriber
