/*
 * Takes a user's place in the session map and in the socket count together, and gives both back
 * once, in leave().
 */
#include "live/membership.hpp"

namespace vorn::live {

// joined_ is declared after state_, so state_ is already set when acquire() is called through it.
SessionMembership::SessionMembership(std::shared_ptr<AppState> state, std::uint64_t user_id)
    : state_(std::move(state)), user_id_(user_id), joined_(state_->sessions->acquire(user_id)) {
    state_->active_ws_connections.fetch_add(1, std::memory_order_relaxed);
}

std::optional<std::uint64_t> SessionMembership::leave() {
    if (left_) return std::nullopt;
    left_ = true;
    state_->active_ws_connections.fetch_sub(1, std::memory_order_relaxed);
    joined_.receiver = event_subscriber::BroadcastReceiver();  // gone before release counts the receivers
    joined_.session.reset();
    return state_->sessions->leave(user_id_);
}

}  // namespace vorn::live
