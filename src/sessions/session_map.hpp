// Every user who has an open live-event socket, by user id.
//
// A session's numbers start where no earlier session's can reach: at the
// microseconds since the epoch when it was created, and past the last number
// of every session this process has ended. A browser's cursor from an earlier
// session (of this process or of an earlier run) therefore lies before the
// new session's first number, and its resume fails instead of landing in the
// new numbering. The numbers stay below 2^53, exact in a browser's Number.
#pragma once

#include "sessions/user_session.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace vorn::event_subscriber {

class SessionMap {
public:
    // The clock that gives a new session its first number, in microseconds.
    using Clock = std::uint64_t (*)();
    static std::uint64_t microseconds_since_epoch();

    // Each session holds at most `retain_bytes` of event text, and all of
    // them together about `all_retain_bytes` (see keep_within_bound()).
    explicit SessionMap(std::size_t retain_bytes = BroadcastChannel::kUnbounded, Clock clock = microseconds_since_epoch,
                        std::size_t all_retain_bytes = BroadcastChannel::kUnbounded)
        : retain_bytes_(retain_bytes), all_retain_bytes_(all_retain_bytes), clock_(clock) {}

    struct Acquired {
        std::shared_ptr<UserSession> session;
        BroadcastReceiver receiver;
        bool created = false;
    };

    // Takes the user's session, creating it when absent, and subscribes a
    // receiver before the lock is released, so that a concurrent release by
    // another socket of the user cannot remove the session under it.
    Acquired acquire(std::uint64_t user_id);
    // Called after a socket has dropped its own receiver. When no receivers
    // are left the session stays, idle, with its numbers and its replay,
    // until expire() with the mark returned here (a socket that joins
    // meanwhile makes the mark stale). Nothing while other receivers remain.
    std::optional<std::uint64_t> leave(std::uint64_t user_id);
    // Removes the user's session if it has stayed idle since `mark`; true if removed.
    bool expire(std::uint64_t user_id, std::uint64_t mark);
    // leave() and expire() at once: removes the session when no receivers
    // are left; true if removed.
    bool release(std::uint64_t user_id);
    // Runs `deliver` for the session of each recipient that has one, in list
    // order, all under one read lock.
    template <class Deliver> void for_each_session(std::span<const std::uint64_t> recipients, Deliver&& deliver) const {
        std::shared_lock lock(mutex_);
        for (auto id : recipients)
            if (auto it = sessions_.find(id); it != sessions_.end()) deliver(*it->second.session);
    }
    // Runs `visit` for every session, under one read lock.
    template <class Visit> void for_all_sessions(Visit&& visit) const {
        std::shared_lock lock(mutex_);
        for (const auto& [id, entry] : sessions_) visit(*entry.session);
    }
    // Event text all sessions hold together.
    std::size_t retained_bytes() const { return total_->bytes.load(std::memory_order_relaxed); }
    // The most the sessions held since the last take_high_mark(), which
    // brings the mark back to what they hold now.
    std::size_t take_high_mark() const {
        return total_->high_mark.exchange(retained_bytes(), std::memory_order_relaxed);
    }
    // Above the bound over all sessions, the largest sessions give up their
    // oldest events first: each one above a common size is cut down to it,
    // so that together they hold 7/8 of the bound (the margin keeps this
    // from running on every event). Called by the fan-out after each envelope.
    void keep_within_bound() const;
    std::shared_ptr<UserSession> find(std::uint64_t user_id) const;
    // The users who have a session (open sockets, or within its grace).
    std::vector<std::uint64_t> user_ids() const;
    std::size_t size() const;

private:
    // A blocking lock is right here because no section suspends or waits on
    // anything but short map and ring bookkeeping.
    mutable std::shared_mutex mutex_;
    struct Entry {
        std::shared_ptr<UserSession> session;
        std::uint64_t idle_mark = 0;  // 0 while a socket holds it
    };
    std::unordered_map<std::uint64_t, Entry> sessions_;
    std::uint64_t last_idle_mark_ = 0;
    const std::size_t retain_bytes_;
    const std::size_t all_retain_bytes_;
    const std::shared_ptr<RetainedTotal> total_ = std::make_shared<RetainedTotal>();
    const Clock clock_;
    // The least first number a new session may take: one past the number
    // after the last of every ended session, so that cursor + 1 of an ended
    // session is below it too.
    std::uint64_t first_seq_floor_ = 1;
};

}  // namespace vorn::event_subscriber
