/*
 * Hands out one shared session per user and removes it once no receiver is left. Removal takes two
 * steps: leave() marks an unused session, and expire() removes it only while that same mark
 * stands. acquire() clears the mark, so a user who comes back in between keeps the session.
 */
#include "event_subscriber/session_map.hpp"

#include <algorithm>
#include <chrono>

namespace vorn::event_subscriber {

std::uint64_t SessionMap::microseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would turn into a huge number as
    // unsigned.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(since).count()));
}

SessionMap::Acquired SessionMap::acquire(std::uint64_t user_id) {
    std::unique_lock lock(mutex_);
    auto& entry = sessions_[user_id];
    const bool created = !entry.session;
    if (created) {
        // The floor keeps a new session's numbers above those of removed sessions even when the
        // clock goes back: clock 400 with floor 501 starts at 501.
        const auto first_seq = std::max(clock_(), first_seq_floor_);
        entry.session = std::make_shared<UserSession>(kBroadcastCapacity, first_seq, retain_bytes_);
    }
    entry.idle_mark = 0;
    return {entry.session, entry.session->subscribe(), created};
}

std::optional<std::uint64_t> SessionMap::leave(std::uint64_t user_id) {
    std::unique_lock lock(mutex_);
    auto it = sessions_.find(user_id);
    if (it == sessions_.end() || it->second.session->receiver_count() != 0) return std::nullopt;
    // Mark 0 means in use; a second call on an idle session returns the mark it already has.
    if (it->second.idle_mark == 0) it->second.idle_mark = ++last_idle_mark_;
    return it->second.idle_mark;
}

bool SessionMap::expire(std::uint64_t user_id, std::uint64_t mark) {
    std::shared_ptr<UserSession> removed;  // destroyed after the lock is released
    std::unique_lock lock(mutex_);
    auto it = sessions_.find(user_id);
    if (it == sessions_.end() || it->second.idle_mark != mark || it->second.session->receiver_count() != 0) return false;
    removed = std::move(it->second.session);
    sessions_.erase(it);
    // Numbers only advance under the read lock (fan-out): this one is final.
    first_seq_floor_ = std::max(first_seq_floor_, removed->next_seq() + 1);
    return true;
}

bool SessionMap::release(std::uint64_t user_id) {
    const auto mark = leave(user_id);
    return mark && expire(user_id, *mark);
}

std::shared_ptr<UserSession> SessionMap::find(std::uint64_t user_id) const {
    std::shared_lock lock(mutex_);
    auto it = sessions_.find(user_id);
    return it == sessions_.end() ? nullptr : it->second.session;
}

std::size_t SessionMap::size() const {
    std::shared_lock lock(mutex_);
    return sessions_.size();
}

}  // namespace vorn::event_subscriber
