// State created once at start and shared by every handler.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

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
};

}  // namespace vorn
