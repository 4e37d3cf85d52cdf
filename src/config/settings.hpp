// Everything the service reads from its command line and environment, parsed
// once at start over one table (settings_table.hpp) into one structure, of
// which main hands each part its share: no part reads a global. The defaults
// hold when a variable is unset; any value that is not acceptable stops the start.
#pragma once

#include "config/limits.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn {

// The live sockets' heartbeat: a ping every period, and a socket whose pong
// has not come within the wait is closed.
struct HeartbeatSettings {
    std::chrono::milliseconds ping_period{25000};
    std::chrono::milliseconds pong_wait{10000};
};

// What one user's session may hold of event text (the newest event is kept
// whatever its size): with 1,024 events of 200 KB it would otherwise keep
// 200 MB alive for as long as the user has a socket open.
inline constexpr std::size_t kDefaultSessionRetainBytes = 8 * 1024 * 1024;
// What all sessions together may hold: 512 MiB keeps 10,000 online users
// (52 KB of retained text each, on average) within about 0.7 GiB with their
// sockets, however the text is spread; the largest sessions give way first.
inline constexpr std::size_t kDefaultAllSessionsRetainBytes = std::size_t{512} << 20;

// The pages may be framed by pages of their own origin (a hosting shell) only.
inline constexpr std::string_view kDefaultFrameAncestors = "'self'";

struct Settings {
    // --dist: a prebuilt page directory; absent: pages render from the built-in templates.
    std::optional<std::filesystem::path> dist;
    // From VORN_SOCKET_DIR or HOME (socket_paths.hpp).
    std::filesystem::path ui_socket;
    std::filesystem::path events_socket;
    std::string rpc_socket;
    // COLLAB_AUTH_MODE=dev: user WebSockets open without an identity (local development only).
    bool dev_auth = false;
    // SPDLOG_LEVEL, as spdlog reads it; absent: info.
    std::optional<std::string> log_levels;
    Limits limits;
    std::size_t session_retain_bytes = kDefaultSessionRetainBytes;
    std::size_t all_sessions_retain_bytes = kDefaultAllSessionsRetainBytes;
    // How long a session (numbers and replay) outlives its user's last socket,
    // so that a one-tab reconnect is replayed; the user goes offline after it.
    std::chrono::milliseconds session_grace{30000};
    // How long the backend counts this instance's users online without a
    // renewal: the bound on how long users of a killed instance stay online.
    std::chrono::milliseconds presence_lease{60000};
    HeartbeatSettings heartbeat;
    // VORN_IO_THREADS: the I/O threads, each running its own event loop;
    // default: the CPUs the process may use (usable_cpus.hpp).
    std::size_t io_threads = 1;
    // VORN_FRAME_ANCESTORS: who may frame the pages (their policy's frame-ancestors).
    std::string frame_ancestors = std::string(kDefaultFrameAncestors);
};

// More I/O threads than this is a typing slip, not a machine.
inline constexpr std::size_t kMaxIoThreads = 1024;

// A value the service cannot start with. what() begins with the variable's
// name: "<VARIABLE> must be a whole number of at least 1, not "<value>"".
class SettingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The environment's settings, with `dist` from the command line; throws
// SettingError for the first value that is not acceptable.
Settings settings_from_environment(std::optional<std::filesystem::path> dist = std::nullopt);
// Every environment variable the service reads, with its default and
// meaning, one per line: the tail of `--help`.
std::string environment_help();
// The values in effect on one line, for the start-up log (none is secret).
std::string describe(const Settings& settings);

}  // namespace vorn
