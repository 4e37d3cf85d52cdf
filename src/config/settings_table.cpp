/*
 * Holds the table of environment variables and the functions its rows point to, which parse a text
 * into Settings, show a member as text, or compute a default. Most rows are stamped out by one
 * template that reaches its member through a path of member pointers; the others are built by hand
 * where a value needs its own check or wording. Parsers throw SettingError and write the member
 * only after the text has passed. Row order matters, because one fallback reads a member that an
 * earlier row sets.
 */
#include "config/settings_table.hpp"

#include "config/usable_cpus.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <type_traits>

namespace vorn {

namespace {

// The member a row sets, reached through a path of member pointers:
// member<&Settings::limits, &Limits::header_timeout>(settings).
// The formatter would glue the fold's operators into ".*....*".
// clang-format off
template <auto... Path>
auto& member(Settings& settings) {
    // A left fold, so the path is applied from the outside in: first settings.*&Settings::limits,
    // then .*&Limits::header_timeout on the result. The return type auto& makes it the member
    // itself, which the parsers assign to.
    return (settings .* ... .* Path);
}
template <auto... Path>
const auto& member(const Settings& settings) {
    return (settings .* ... .* Path);
}
// clang-format on

// A positive whole number; the one wording of a refusal for every such setting.
std::size_t positive(std::string_view name, std::string_view text) {
    // The whole text has to be digits. from_chars skips no spaces and takes no sign for an
    // unsigned type, so " 5", "+5" and "-5" are refused; "10s" stops before the end, a number too
    // large for size_t sets error, and "0" is caught by the last test.
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number == 0)
        throw SettingError(std::string(name) + " must be a whole number of at least 1, not \"" + std::string(text) +
                           "\"");
    return number;
}

// A row for a duration in milliseconds or a count, both positive whole numbers.
template <auto... Path>
constexpr SettingRow number_row(std::string_view name, std::string_view meaning, std::string_view default_text = {},
                                void (*fallback)(Settings&) = nullptr) {
    using Value = std::remove_cvref_t<decltype(member<Path...>(std::declval<Settings&>()))>;
    SettingRow row{name, meaning, default_text};
    // The lambdas capture nothing, since Path and Value are template arguments; that is what lets
    // them convert to the plain function pointers a row holds.
    row.parse = [](Settings& settings, std::string_view variable, std::string_view text) {
        const std::size_t number = positive(variable, text);
        // A duration has to be built explicitly from a count, while a size takes the number as it
        // is: "5000" becomes 5000 ms in one case and 5000 in the other.
        if constexpr (std::is_same_v<Value, std::chrono::milliseconds>) {
            member<Path...>(settings) = std::chrono::milliseconds(number);
        } else {
            member<Path...>(settings) = number;
        }
    };
    row.show = [](const Settings& settings) {
        // Shows the bare count without a unit, in the form the parser accepts; a default of 30000
        // ms reads "30000".
        if constexpr (std::is_same_v<Value, std::chrono::milliseconds>) {
            return std::to_string(member<Path...>(settings).count());
        } else {
            return std::to_string(member<Path...>(settings));
        }
    };
    row.fallback = fallback;
    return row;
}

// Leaves parse, show and fallback null, so the row appears in the help but neither reads nor
// prints a setting.
constexpr SettingRow documented_row(std::string_view name, std::string_view meaning, std::string_view default_text) {
    return {name, meaning, default_text};
}

void default_max_connections(Settings& settings) {
    rlimit descriptors{};
    // Without a usable soft limit there is nothing to take a share of, so a fixed number stands
    // in.
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) {
        settings.limits.max_connections = 10000;
        return;
    }
    // Seven eighths of the soft descriptor limit, with a floor of 16. A limit of 1024 gives 1024 /
    // 8 * 7 = 896 and leaves 128 descriptors for everything else; a limit of 20 gives 14, raised
    // to 16. Dividing first keeps the product from overflowing.
    settings.limits.max_connections = std::max<std::size_t>(16, descriptors.rlim_cur / 8 * 7);
}

// Read after VORN_REQUEST_BODY_MEMORY_BYTES, whose row comes first.
void default_user_body_bytes(Settings& settings) {
    // The floor of 1 matters for tiny bounds: 3 / 4 is 0 in whole numbers, a value the parser
    // itself would refuse.
    settings.limits.request_body_user_bytes = std::max<std::size_t>(1, settings.limits.request_body_memory_bytes / 4);
}

void default_io_threads(Settings& settings) { settings.io_threads = usable_cpus(); }

SettingRow io_threads_row() {
    SettingRow row = number_row<&Settings::io_threads>(
        "VORN_IO_THREADS",
        "I/O threads, each with its own event loop; the default counts the CPU affinity mask, bounded by a cgroup CPU "
        "quota",
        "CPUs the process may use", default_io_threads);
    // Replaces only the parser of the generic row, to add the upper bound; show and the fallback
    // stay. 1024 is accepted and 1025 refused.
    row.parse = [](Settings& settings, std::string_view name, std::string_view text) {
        const std::size_t threads = positive(name, text);
        if (threads > kMaxIoThreads)
            throw SettingError(std::string(name) + " must be at most " + std::to_string(kMaxIoThreads) + ", not \"" +
                               std::string(text) + "\"");
        settings.io_threads = threads;
    };
    return row;
}

// A source list for frame-ancestors: printable text without the characters
// that would end the directive or the header.
SettingRow frame_ancestors_row() {
    SettingRow row{"VORN_FRAME_ANCESTORS",
                   "who may frame the pages: their Content-Security-Policy's frame-ancestors sources"};
    row.parse = [](Settings& settings, std::string_view name, std::string_view text) {
        // Bytes of 0x80 and above fail whether char is signed (they are negative, below 0x20) or
        // unsigned (they are not below 0x7f), so only printable ASCII passes. Tabs and line breaks
        // fail as well.
        const bool plain =
            std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7f && c != ';' && c != ','; });
        // all_of holds for an empty text, so this second test is what refuses an empty or
        // all-blank value.
        if (!plain || text.find_first_not_of(' ') == std::string_view::npos)
            throw SettingError(std::string(name) +
                               " must be a source list such as 'self' https://shell.example, not \"" +
                               std::string(text) + "\"");
        settings.frame_ancestors = std::string(text);
    };
    row.show = [](const Settings& settings) { return settings.frame_ancestors; };
    return row;
}

SettingRow auth_mode_row() {
    SettingRow row{"COLLAB_AUTH_MODE",
                   "exactly \"dev\" lets user WebSockets open without an identity (development only)"};
    // No value is refused here: anything but the exact text "dev", such as "DEV" or "true", leaves
    // the identity requirement on and is shown as "off".
    row.parse = [](Settings& settings, std::string_view, std::string_view text) { settings.dev_auth = text == "dev"; };
    row.show = [](const Settings& settings) { return std::string(settings.dev_auth ? "dev" : "off"); };
    return row;
}

SettingRow log_levels_row() {
    SettingRow row{"SPDLOG_LEVEL", "log level filter (e.g. debug, warn)"};
    // Stored without a check, so a misspelt level does not stop the start at this point.
    row.parse = [](Settings& settings, std::string_view, std::string_view text) { settings.log_levels = text; };
    row.show = [](const Settings& settings) { return settings.log_levels.value_or("info"); };
    return row;
}

using L = Limits;
using S = Settings;

// Keep VORN_REQUEST_BODY_MEMORY_BYTES above VORN_REQUEST_BODY_USER_BYTES. With the first set to
// 4000 and the second unset, the second becomes 1000; in the opposite order it would be a quarter
// of the initialiser instead. The rows come from ordinary function calls, so the table should not
// be read from another source file's static initialiser, which may run before it is filled.
const SettingRow kRows[] = {
    documented_row(
        "VORN_SOCKET_DIR",
        "socket directory: listens on <dir>/vorn_assistance/ui.sock, the backend's rpc.sock and events.sock beside it",
        "$HOME/vorn/var/sockets"),
    documented_row("VORN_UI_SOCKET_NAME",
                   "the service's socket in <dir>/vorn_assistance/: one per instance (ui-1.sock, ...)", "ui.sock"),
    documented_row("HOME", "home folder, for the socket directory without VORN_SOCKET_DIR",
                   "/tmp (/root for rpc.sock)"),
    auth_mode_row(),
    log_levels_row(),
    io_threads_row(),
    number_row<&S::session_retain_bytes>("VORN_SESSION_RETAIN_BYTES",
                                         "event text one user's live session keeps for replay"),
    number_row<&S::all_sessions_retain_bytes>("VORN_ALL_SESSIONS_RETAIN_BYTES",
                                              "event text all live sessions keep together; the largest give way first"),
    number_row<&S::session_grace>("VORN_SESSION_GRACE_MS",
                                  "time a session and its replay outlive the user's last socket"),
    number_row<&S::presence_lease>("VORN_PRESENCE_LEASE_MS",
                                   "time the backend counts this instance's users online without a renewal"),
    number_row<&S::limits, &L::backend_timeout>("VORN_BACKEND_TIMEOUT_MS", "time for one backend exchange"),
    number_row<&S::limits, &L::header_timeout>("VORN_HTTP_HEADER_TIMEOUT_MS",
                                               "time for the first request head of a connection"),
    number_row<&S::limits, &L::body_timeout>("VORN_HTTP_BODY_TIMEOUT_MS",
                                             "time for a request body once its head is read"),
    number_row<&S::limits, &L::idle_timeout>("VORN_HTTP_IDLE_TIMEOUT_MS",
                                             "time a kept-alive connection may take for its next request head"),
    number_row<&S::limits, &L::send_timeout>("VORN_HTTP_SEND_TIMEOUT_MS", "time to write one answer"),
    number_row<&S::limits, &L::max_connections>("VORN_MAX_CONNECTIONS",
                                                "open connections above which new ones are closed at once",
                                                "7/8 of ulimit -n", default_max_connections),
    number_row<&S::limits, &L::drain_timeout>(
        "VORN_DRAIN_TIMEOUT_MS", "on SIGTERM or SIGINT, time answers under way may take before the process ends"),
    number_row<&S::limits, &L::going_away_window>(
        "VORN_GOING_AWAY_WINDOW_MS",
        "on SIGTERM or SIGINT, the window over which live sockets get 1001 \"going away\""),
    number_row<&S::limits, &L::backend_reply_max_bytes>("VORN_BACKEND_REPLY_MAX_BYTES",
                                                        "the largest backend reply body read"),
    number_row<&S::limits, &L::request_body_memory_bytes>("VORN_REQUEST_BODY_MEMORY_BYTES",
                                                          "request bodies held at once by all connections together"),
    number_row<&S::limits, &L::request_body_user_bytes>(
        "VORN_REQUEST_BODY_USER_BYTES", "large request bodies (1 MiB and up) one user may hold at once",
        "a quarter of VORN_REQUEST_BODY_MEMORY_BYTES", default_user_body_bytes),
    number_row<&S::limits, &L::dist_file_max_bytes>("VORN_DIST_FILE_MAX_BYTES", "the largest file --dist serves"),
    number_row<&S::heartbeat, &HeartbeatSettings::ping_period>("VORN_WS_PING_PERIOD_MS",
                                                               "time between the pings of a user WebSocket"),
    number_row<&S::heartbeat, &HeartbeatSettings::pong_wait>("VORN_WS_PONG_WAIT_MS",
                                                             "time a user WebSocket has to answer a ping"),
    frame_ancestors_row(),
    documented_row("NOTIFY_SOCKET", "set by systemd (Type=notify): where READY=1 goes once the socket is bound",
                   "unset"),
};

}  // namespace

// The span refers to a static array, so callers may keep it and the views in its rows.
std::span<const SettingRow> setting_rows() { return kRows; }

std::string default_text(const SettingRow& row) {
    // A stated text wins, which also keeps computed defaults such as the CPU count from being
    // evaluated for the help. Without one, a fresh Settings is shown, so the ping period's default
    // reads "25000" straight from its initialiser.
    if (!row.default_text.empty() || !row.show) return std::string(row.default_text);
    return row.show(Settings{});
}

}  // namespace vorn
