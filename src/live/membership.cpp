/*
 * Takes a user's session and one active_ws_connections count together; leave() gives both back
 * once, and left_ makes the destructor's later call harmless.
 */
#include "live/membership.hpp"

namespace vorn::live {

SessionMembership::SessionMembership(std::shared_ptr<AppState> state, std::uint64_t user_id)
    : state_(std::move(state)), user_id_(user_id), joined_(state_->sessions->acquire(user_id)) {
    // Counted only after acquire() has returned: if that throws, no count is left behind.
    state_->active_ws_connections.fetch_add(1, std::memory_order_relaxed);
}

bool SessionMembership::leave() {
    if (left_) return false;
    left_ = true;
    state_->active_ws_connections.fetch_sub(1, std::memory_order_relaxed);
    joined_.receiver = event_subscriber::BroadcastReceiver();  // gone before release counts the receivers
    joined_.session.reset();
    return state_->sessions->release(user_id_);
}

}  // namespace vorn::live
