// State created once at start and shared by every handler.
#pragma once

#include "config/backend_options.hpp"
#include "config/settings.hpp"

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vorn {

namespace event_subscriber {
class SessionMap;  // user id -> UserSession, see event_subscriber/session_map.hpp
}

struct AppState {
    // Prebuilt page directory from --dist; absent: pages render from the built-in templates.
    std::optional<std::filesystem::path> dist;
    // Shared with the event subscriber, which holds its own handle.
    std::shared_ptr<event_subscriber::SessionMap> sessions;
    // Open user WebSockets, reported by /health.
    std::atomic<std::uint64_t> active_ws_connections{0};
    // Blocking file reads run here so that no I/O thread waits on the disk.
    std::shared_ptr<boost::asio::thread_pool> blocking_pool;

    // The handlers' and live sockets' parts of the settings; the defaults until
    // take_settings() at start.
    backend::BackendOptions backend;
    bool dev_auth = false;  // COLLAB_AUTH_MODE=dev
    HeartbeatSettings heartbeat;
    std::chrono::milliseconds session_grace = Settings{}.session_grace;
    // How this instance names itself to the backend (live/presence_lease.hpp); set by main.
    std::string instance;
    std::chrono::milliseconds going_away_window = Limits{}.going_away_window;
    std::size_t dist_file_max_bytes = Limits{}.dist_file_max_bytes;
    std::string frame_ancestors = std::string(kDefaultFrameAncestors);  // the pages' policy

    // Copies those parts (and --dist) out of the settings.
    void take_settings(const Settings& settings);
};

}  // namespace vorn
