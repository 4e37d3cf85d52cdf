// A live socket's place in its user's session: joined, and counted in
// /health's active_ws_connections, from construction until leave() or
// destruction, whichever comes first.
#pragma once

#include "app_state.hpp"
#include "sessions/session_map.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace vorn::live {

class SessionMembership {
public:
    SessionMembership(std::shared_ptr<AppState> state, std::uint64_t user_id);
    ~SessionMembership() { leave(); }
    SessionMembership(const SessionMembership&) = delete;
    SessionMembership& operator=(const SessionMembership&) = delete;

    // This socket created the session: the user has just come online.
    bool created() const { return joined_.created; }
    const event_subscriber::UserSession& session() const { return *joined_.session; }
    event_subscriber::BroadcastReceiver& receiver() { return joined_.receiver; }

    // Leaves the session. When this was the user's last socket, the session
    // stays idle: the mark to expire it with (event_subscriber::SessionMap).
    // Later calls do nothing and return nothing.
    std::optional<std::uint64_t> leave();

private:
    std::shared_ptr<AppState> state_;
    std::uint64_t user_id_;
    event_subscriber::SessionMap::Acquired joined_;
    bool left_ = false;
};

}  // namespace vorn::live
