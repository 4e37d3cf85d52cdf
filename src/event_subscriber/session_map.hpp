// Every user who has an open live-event socket, by user id.
#pragma once

#include "event_subscriber/user_session.hpp"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <unordered_map>

namespace vorn::event_subscriber {

class SessionMap {
public:
    struct Acquired {
        std::shared_ptr<UserSession> session;
        BroadcastReceiver receiver;
        bool created = false;
    };

    // Takes the user's session, creating it when absent, and subscribes a
    // receiver before the lock is released, so that a concurrent release by
    // another socket of the user cannot remove the session under it.
    Acquired acquire(std::uint64_t user_id);
    // Removes the user's session when no receivers are left; true if removed.
    // Called after the socket has dropped its own receiver.
    bool release(std::uint64_t user_id);
    // Runs `deliver` for the session of each recipient that has one, in list
    // order, all under one read lock.
    template <class Deliver>
    void for_each_session(std::span<const std::uint64_t> recipients, Deliver&& deliver) const {
        std::shared_lock lock(mutex_);
        for (auto id : recipients)
            if (auto it = sessions_.find(id); it != sessions_.end()) deliver(*it->second);
    }
    std::shared_ptr<UserSession> find(std::uint64_t user_id) const;
    std::size_t size() const;

private:
    // A blocking lock is right here because no section suspends or waits on
    // anything but short map and ring bookkeeping.
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<UserSession>> sessions_;
};

}  // namespace vorn::event_subscriber
