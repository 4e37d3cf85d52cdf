/*
 * Copies the settings that handlers and live sockets use into the shared state, field by field and
 * without a lock, so it has to run before other threads read them.
 */
#include "app_state.hpp"

namespace vorn {

void AppState::take_settings(const Settings& settings) {
    dist = settings.dist;
    backend = {.rpc_socket = settings.rpc_socket,
               .timeout = settings.limits.backend_timeout,
               .reply_max_bytes = settings.limits.backend_reply_max_bytes};
    dev_auth = settings.dev_auth;
    heartbeat = settings.heartbeat;
    session_grace = settings.session_grace;
    going_away_window = settings.limits.going_away_window;
    dist_file_max_bytes = settings.limits.dist_file_max_bytes;
    frame_ancestors = settings.frame_ancestors;
}

}  // namespace vorn
