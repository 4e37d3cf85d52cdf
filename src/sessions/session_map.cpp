/*
 * Maps user ids to shared sessions and retires a session in two steps, so that a socket joining in
 * between keeps it alive. Acquiring subscribes a receiver and clears the idle mark; leaving sets a
 * mark once no receivers remain, and expiry needs that same mark. Lookups and byte trimming share
 * the lock, while adding or removing an entry takes it exclusively.
 */
#include "sessions/session_map.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace vorn::event_subscriber {

std::uint64_t SessionMap::microseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(since).count()));
}

SessionMap::Acquired SessionMap::acquire(std::uint64_t user_id) {
    std::unique_lock lock(mutex_);
    auto& entry = sessions_[user_id];
    const bool created = !entry.session;
    if (created) {
        // The floor wins when the clock lags: if an ended session's next number was 1005, the
        // floor is 1006, so a clock reading 1000 still gives 1006.
        const auto first_seq = std::max(clock_(), first_seq_floor_);
        entry.session = std::make_shared<UserSession>(kBroadcastCapacity, first_seq, retain_bytes_, total_);
    }
    // Marks handed out start at 1, so zero makes any earlier mark fail the comparison in expire().
    entry.idle_mark = 0;
    return {entry.session, entry.session->subscribe(), created};
}

std::optional<std::uint64_t> SessionMap::leave(std::uint64_t user_id) {
    std::unique_lock lock(mutex_);
    auto it = sessions_.find(user_id);
    if (it == sessions_.end() || it->second.session->receiver_count() != 0) return std::nullopt;
    // Repeated calls during one idle period return the same mark.
    if (it->second.idle_mark == 0) it->second.idle_mark = ++last_idle_mark_;
    return it->second.idle_mark;
}

bool SessionMap::expire(std::uint64_t user_id, std::uint64_t mark) {
    std::shared_ptr<UserSession> removed;  // destroyed after the lock is released
    std::unique_lock lock(mutex_);
    auto it = sessions_.find(user_id);
    if (it == sessions_.end() || it->second.idle_mark != mark || it->second.session->receiver_count() != 0)
        return false;
    removed = std::move(it->second.session);
    sessions_.erase(it);
    // Numbers only advance under the read lock (fan-out): this one is final.
    first_seq_floor_ = std::max(first_seq_floor_, removed->next_seq() + 1);
    return true;
}

bool SessionMap::release(std::uint64_t user_id) {
    const auto mark = leave(user_id);
    // The lock is free between the two calls; a socket that joins there makes expire() return
    // false.
    return mark && expire(user_id, *mark);
}

void SessionMap::keep_within_bound() const {
    if (retained_bytes() <= all_retain_bytes_) return;
    const std::size_t target = all_retain_bytes_ / 8 * 7;
    // Shared is enough: the raw pointers collected below stay valid because erasing needs the
    // exclusive lock.
    std::shared_lock lock(mutex_);
    std::vector<std::pair<std::size_t, UserSession*>> largest_first;
    largest_first.reserve(sessions_.size());
    for (const auto& [id, entry] : sessions_)
        largest_first.emplace_back(entry.session->held_bytes(), entry.session.get());
    std::sort(largest_first.begin(), largest_first.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // The common size: the k largest cut to it, the rest as they are, fit the target.
    std::size_t rest = 0;
    for (const auto& [held, session] : largest_first) rest += held;
    std::size_t cap = 0;
    for (std::size_t k = 1; k <= largest_first.size(); ++k) {
        rest -= largest_first[k - 1].first;
        // Also keeps the unsigned subtraction below from wrapping.
        if (rest > target) continue;
        cap = (target - rest) / k;
        // With a target of 70 and sizes 50, 40, 10, k = 1 gives 20, below 40, so the search goes
        // on; k = 2 gives (70 - 10) / 2 = 30, which covers the 10 and stops.
        if (k == largest_first.size() || cap >= largest_first[k].first) break;
    }
    for (const auto& [held, session] : largest_first) {
        if (held <= cap) break;
        session->shrink_to(cap);
    }
}

std::vector<std::uint64_t> SessionMap::user_ids() const {
    std::shared_lock lock(mutex_);
    std::vector<std::uint64_t> ids;
    ids.reserve(sessions_.size());
    for (const auto& [id, entry] : sessions_) ids.push_back(id);
    return ids;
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
