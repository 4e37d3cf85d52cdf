#include "event_subscriber/session_map.hpp"

namespace vorn::event_subscriber {

SessionMap::Acquired SessionMap::acquire(std::uint64_t user_id) {
    std::unique_lock lock(mutex_);
    auto& slot = sessions_[user_id];
    const bool created = !slot;
    if (created) slot = std::make_shared<UserSession>(kBroadcastCapacity);
    return {slot, slot->subscribe(), created};
}

bool SessionMap::release(std::uint64_t user_id) {
    std::shared_ptr<UserSession> removed;  // destroyed after the lock is released
    std::unique_lock lock(mutex_);
    auto it = sessions_.find(user_id);
    if (it == sessions_.end() || it->second->receiver_count() != 0) return false;
    removed = std::move(it->second);
    sessions_.erase(it);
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
