// What the operator sees of the settings: the environment part of --help and
// the start-up line with the values in effect.
#include "settings.hpp"

#include <algorithm>
#include <string_view>

namespace vorn {

namespace {

// One line of the help text. All three are views of string literals, which live as long as the
// program, so the table can be constexpr.
struct Variable {
    std::string_view name;
    // Free text for the reader, written by hand and not taken from Settings or Limits: a default
    // changed in the code has to be changed here too. It may describe a rule instead of a value,
    // as "7/8 of ulimit -n" does.
    std::string_view fallback;
    std::string_view meaning;
};

// Kept in the order of README.md's configuration table.
constexpr Variable kVariables[] = {
    {"VORN_SOCKET_DIR", "$HOME/vorn/var/sockets",
     "socket directory: listens on <dir>/vorn_assistance/ui.sock, the backend's rpc.sock and events.sock beside it"},
    {"VORN_UI_SOCKET_NAME", "ui.sock", "the service's socket in <dir>/vorn_assistance/: one per instance (ui-1.sock, ...)"},
    {"HOME", "/tmp (/root for rpc.sock)", "home folder, for the socket directory without VORN_SOCKET_DIR"},
    {"COLLAB_AUTH_MODE", "unset", "exactly \"dev\" lets user WebSockets open without an identity (development only)"},
    {"SPDLOG_LEVEL", "info", "log level filter (e.g. debug, warn)"},
    {"VORN_IO_THREADS", "CPUs the process may use",
     "I/O threads, each with its own event loop; the default counts the CPU affinity mask, bounded by a cgroup CPU quota"},
    {"VORN_SESSION_RETAIN_BYTES", "8388608", "event text one user's live session keeps for replay"},
    {"VORN_BACKEND_TIMEOUT_MS", "30000", "time for one backend exchange"},
    {"VORN_HTTP_HEADER_TIMEOUT_MS", "30000", "time for the first request head of a connection"},
    {"VORN_HTTP_BODY_TIMEOUT_MS", "60000", "time for a request body once its head is read"},
    {"VORN_HTTP_IDLE_TIMEOUT_MS", "75000", "time a kept-alive connection may take for its next request head"},
    {"VORN_HTTP_SEND_TIMEOUT_MS", "60000", "time to write one answer"},
    {"VORN_MAX_CONNECTIONS", "7/8 of ulimit -n", "open connections above which new ones are closed at once"},
    {"VORN_DRAIN_TIMEOUT_MS", "25000", "on SIGTERM or SIGINT, time answers under way may take before the process ends"},
    {"VORN_GOING_AWAY_WINDOW_MS", "10000", "on SIGTERM or SIGINT, the window over which live sockets get 1001 \"going away\""},
    {"VORN_BACKEND_REPLY_MAX_BYTES", "268435456", "the largest backend reply read"},
    {"VORN_REQUEST_BODY_MEMORY_BYTES", "268435456", "request bodies held at once by all connections together"},
    {"VORN_DIST_FILE_MAX_BYTES", "67108864", "the largest file --dist serves"},
    {"VORN_WS_PING_PERIOD_MS", "25000", "time between the pings of a user WebSocket"},
    {"VORN_WS_PONG_WAIT_MS", "10000", "time a user WebSocket has to answer a ping"},
    {"NOTIFY_SOCKET", "unset", "set by systemd (Type=notify): where READY=1 goes once the socket is bound"},
};

}  // namespace

// Builds the text in two passes over kVariables: the first finds the longest name, the second
// writes each line padded to it, so a new entry lines up without further edits.
std::string environment_help() {
    std::size_t width = 0;
    for (const auto& variable : kVariables) width = std::max(width, variable.name.size());
    std::string text = "Environment (default in brackets):\n";
    for (const auto& variable : kVariables) {
        text += "  ";
        text += variable.name;
        // The width is the longest name's, so the subtraction cannot go below 2. With
        // VORN_REQUEST_BODY_MEMORY_BYTES as the longest at 30 characters, HOME gets 30 + 2 - 4 =
        // 28 spaces.
        text.append(width + 2 - variable.name.size(), ' ');
        text += variable.meaning;
        text += " [";
        text += variable.fallback;
        text += "]\n";
    }
    // Matches the messages positive_setting throws, which begin with the variable's name; keep the
    // two in step.
    text += "A value that is not acceptable stops the start with \"Error: <variable> ...\" (exit status 1).\n";
    return text;
}

// Works from the Settings passed in and not from the installed ones or the environment, so it
// shows values after defaults and parsing. The names are those of the variables where there is
// one, which lets an operator copy a name from this line to change it. A new setting needs its own
// line here as well as an entry in kVariables.
std::string describe(const Settings& settings) {
    // Gives the bare count, as the unit is already in the _MS ending of the names.
    auto ms = [](std::chrono::milliseconds value) { return std::to_string(value.count()); };
    const Limits& limits = settings.limits;
    std::string text = "Settings:";
    // Without a dist folder the words in brackets stand in for the path.
    text += " dist=" + (settings.dist ? settings.dist->string() : std::string("(built-in templates)"));
    text += " ui_socket=" + settings.ui_socket.string();
    text += " rpc_socket=" + settings.rpc_socket;
    text += " events_socket=" + settings.events_socket.string();
    // Only the resulting flag is kept, not the text of the variable, so every value but "dev"
    // shows as "off", the same as unset.
    text += " COLLAB_AUTH_MODE=" + std::string(settings.dev_auth ? "dev" : "off");
    // The optional stays empty when the variable is unset; "info" here repeats the default named
    // in kVariables and has to change with it.
    text += " SPDLOG_LEVEL=" + settings.log_levels.value_or("info");
    // The number in effect: with the variable unset this is what usable_cpus() returned.
    text += " VORN_IO_THREADS=" + std::to_string(settings.io_threads);
    text += " VORN_SESSION_RETAIN_BYTES=" + std::to_string(settings.session_retain_bytes);
    text += " VORN_BACKEND_TIMEOUT_MS=" + ms(limits.backend_timeout);
    text += " VORN_HTTP_HEADER_TIMEOUT_MS=" + ms(limits.header_timeout);
    text += " VORN_HTTP_BODY_TIMEOUT_MS=" + ms(limits.body_timeout);
    text += " VORN_HTTP_IDLE_TIMEOUT_MS=" + ms(limits.idle_timeout);
    text += " VORN_HTTP_SEND_TIMEOUT_MS=" + ms(limits.send_timeout);
    // Also a resolved number: under a descriptor limit of 1024 and no variable it reads 896.
    text += " VORN_MAX_CONNECTIONS=" + std::to_string(limits.max_connections);
    text += " VORN_DRAIN_TIMEOUT_MS=" + ms(limits.drain_timeout);
    text += " VORN_GOING_AWAY_WINDOW_MS=" + ms(limits.going_away_window);
    text += " VORN_BACKEND_REPLY_MAX_BYTES=" + std::to_string(limits.backend_reply_max_bytes);
    text += " VORN_REQUEST_BODY_MEMORY_BYTES=" + std::to_string(limits.request_body_memory_bytes);
    text += " VORN_DIST_FILE_MAX_BYTES=" + std::to_string(limits.dist_file_max_bytes);
    text += " VORN_WS_PING_PERIOD_MS=" + ms(settings.heartbeat.ping_period);
    text += " VORN_WS_PONG_WAIT_MS=" + ms(settings.heartbeat.pong_wait);
    return text;
}

}  // namespace vorn
