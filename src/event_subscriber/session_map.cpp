/*
 * Creates a user's session on the first acquire() and drops it on the release() that finds no
 * receivers left. Both take the lock exclusively, while lookups and fan-out share it. release()
 * also raises the floor that acquire() applies to the next session's first number.
 */
#include "event_subscriber/session_map.hpp"

#include <algorithm>
#include <chrono>

namespace vorn::event_subscriber {

std::uint64_t SessionMap::microseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(since).count()));
}

SessionMap::Acquired SessionMap::acquire(std::uint64_t user_id) {
    std::unique_lock lock(mutex_);
    auto& slot = sessions_[user_id];
    const bool created = !slot;
    if (created) {
        // The floor matters when the clock steps back: after a session whose next number was 900,
        // a clock reading 500 still gives 901.
        const auto first_seq = std::max(clock_(), first_seq_floor_);
        slot = std::make_shared<UserSession>(kBroadcastCapacity, first_seq, retain_bytes_);
    }
    return {slot, slot->subscribe(), created};
}

bool SessionMap::release(std::uint64_t user_id) {
    std::shared_ptr<UserSession> removed;  // destroyed after the lock is released
    std::unique_lock lock(mutex_);
    auto it = sessions_.find(user_id);
    // acquire() needs this same exclusive lock, so it cannot add a receiver between the count and
    // the erase.
    if (it == sessions_.end() || it->second->receiver_count() != 0) return false;
    removed = std::move(it->second);
    sessions_.erase(it);
    // Numbers only advance under the read lock (fan-out): this one is final.
    first_seq_floor_ = std::max(first_seq_floor_, removed->next_seq() + 1);
    return true;
}

std::shared_ptr<UserSession> SessionMap::find(std::uint64_t user_id) const {
    std::shared_lock lock(mutex_);
    auto it = sessions_.find(user_id);
    return it == sessions_.end() ? nullptr : it->second;
}

std::size_t SessionMap::size() const {
    std::shared_lock lock(mutex_);
    return sessions_.size();
}

}  // namespace vorn::event_subscriber
