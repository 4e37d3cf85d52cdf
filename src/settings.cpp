#include "settings.hpp"

#include "socket_paths.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vorn {

namespace {

// A function's static: a test harness may install settings while other files' statics are made.
Settings& installed() {
    static Settings settings;
    return settings;
}

// A positive whole number from the environment, or nothing when unset.
std::optional<std::size_t> positive_setting(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return std::nullopt;
    const std::string_view value(text);
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || number == 0)
        throw SettingError(std::string(name) + " must be a whole number of at least 1, not \"" + std::string(value) +
                           "\"");
    return number;
}

void read_milliseconds(const char* name, std::chrono::milliseconds& target) {
    if (const auto value = positive_setting(name)) target = std::chrono::milliseconds(*value);
}

std::size_t default_max_connections() {
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) return 10000;
    return std::max<std::size_t>(16, descriptors.rlim_cur / 8 * 7);
}

struct Variable {
    std::string_view name;
    std::string_view fallback;
    std::string_view meaning;
};

// Kept in the order of README.md's configuration table.
constexpr Variable kVariables[] = {
    {"VORN_SOCKET_DIR", "$HOME/vorn/var/sockets",
     "socket directory: listens on <dir>/vorn_assistance/ui.sock, the backend's rpc.sock and events.sock beside it"},
    {"HOME", "/tmp (/root for rpc.sock)", "home folder, for the socket directory without VORN_SOCKET_DIR"},
    {"COLLAB_AUTH_MODE", "unset", "exactly \"dev\" lets user WebSockets open without an identity (development only)"},
    {"SPDLOG_LEVEL", "info", "log level filter (e.g. debug, warn)"},
    {"VORN_SESSION_RETAIN_BYTES", "8388608", "event text one user's live session keeps for replay"},
    {"VORN_BACKEND_TIMEOUT_MS", "30000", "time for one backend exchange"},
    {"VORN_HTTP_HEADER_TIMEOUT_MS", "30000", "time for the first request head of a connection"},
    {"VORN_HTTP_BODY_TIMEOUT_MS", "60000", "time for a request body once its head is read"},
    {"VORN_HTTP_IDLE_TIMEOUT_MS", "75000", "time a kept-alive connection may take for its next request head"},
    {"VORN_HTTP_SEND_TIMEOUT_MS", "60000", "time to write one answer"},
    {"VORN_MAX_CONNECTIONS", "7/8 of ulimit -n", "open connections above which new ones are closed at once"},
    {"VORN_WS_PING_PERIOD_MS", "25000", "time between the pings of a user WebSocket"},
    {"VORN_WS_PONG_WAIT_MS", "10000", "time a user WebSocket has to answer a ping"},
    {"NOTIFY_SOCKET", "unset", "set by systemd (Type=notify): where READY=1 goes once the socket is bound"},
};

}  // namespace

Limits::Duration Limits::shortest_client_timeout() const {
    return std::min({header_timeout, body_timeout, idle_timeout, send_timeout});
}

Limits limits_from_environment() {
    Limits result;
    read_milliseconds("VORN_HTTP_HEADER_TIMEOUT_MS", result.header_timeout);
    read_milliseconds("VORN_HTTP_BODY_TIMEOUT_MS", result.body_timeout);
    read_milliseconds("VORN_HTTP_IDLE_TIMEOUT_MS", result.idle_timeout);
    read_milliseconds("VORN_HTTP_SEND_TIMEOUT_MS", result.send_timeout);
    read_milliseconds("VORN_BACKEND_TIMEOUT_MS", result.backend_timeout);
    result.max_connections = positive_setting("VORN_MAX_CONNECTIONS").value_or(default_max_connections());
    return result;
}

Settings settings_from_environment(std::optional<std::filesystem::path> dist) {
    Settings result;
    result.dist = std::move(dist);
    result.ui_socket = ui_sock_path();
    result.events_socket = events_sock_path();
    result.rpc_socket = rpc_sock_path();
    const char* auth_mode = std::getenv("COLLAB_AUTH_MODE");
    result.dev_auth = auth_mode != nullptr && std::strcmp(auth_mode, "dev") == 0;
    if (const char* levels = std::getenv("SPDLOG_LEVEL")) result.log_levels = levels;
    result.limits = limits_from_environment();
    result.session_retain_bytes = positive_setting("VORN_SESSION_RETAIN_BYTES").value_or(kDefaultSessionRetainBytes);
    read_milliseconds("VORN_WS_PING_PERIOD_MS", result.heartbeat.ping_period);
    read_milliseconds("VORN_WS_PONG_WAIT_MS", result.heartbeat.pong_wait);
    return result;
}

std::string environment_help() {
    std::size_t width = 0;
    for (const auto& variable : kVariables) width = std::max(width, variable.name.size());
    std::string text = "Environment (default in brackets):\n";
    for (const auto& variable : kVariables) {
        text += "  ";
        text += variable.name;
        text.append(width + 2 - variable.name.size(), ' ');
        text += variable.meaning;
        text += " [";
        text += variable.fallback;
        text += "]\n";
    }
    text += "A value that is not acceptable stops the start with \"Error: <variable> ...\" (exit status 1).\n";
    return text;
}

std::string describe(const Settings& settings) {
    auto ms = [](std::chrono::milliseconds value) { return std::to_string(value.count()); };
    const Limits& limits = settings.limits;
    std::string text = "Settings:";
    text += " dist=" + (settings.dist ? settings.dist->string() : std::string("(built-in templates)"));
    text += " ui_socket=" + settings.ui_socket.string();
    text += " rpc_socket=" + settings.rpc_socket;
    text += " events_socket=" + settings.events_socket.string();
    text += " COLLAB_AUTH_MODE=" + std::string(settings.dev_auth ? "dev" : "off");
    text += " SPDLOG_LEVEL=" + settings.log_levels.value_or("info");
    text += " VORN_SESSION_RETAIN_BYTES=" + std::to_string(settings.session_retain_bytes);
    text += " VORN_BACKEND_TIMEOUT_MS=" + ms(limits.backend_timeout);
    text += " VORN_HTTP_HEADER_TIMEOUT_MS=" + ms(limits.header_timeout);
    text += " VORN_HTTP_BODY_TIMEOUT_MS=" + ms(limits.body_timeout);
    text += " VORN_HTTP_IDLE_TIMEOUT_MS=" + ms(limits.idle_timeout);
    text += " VORN_HTTP_SEND_TIMEOUT_MS=" + ms(limits.send_timeout);
    text += " VORN_MAX_CONNECTIONS=" + std::to_string(limits.max_connections);
    text += " VORN_WS_PING_PERIOD_MS=" + ms(settings.heartbeat.ping_period);
    text += " VORN_WS_PONG_WAIT_MS=" + ms(settings.heartbeat.pong_wait);
    return text;
}

const Settings& settings() { return installed(); }

void install_settings(Settings settings) { installed() = std::move(settings); }

const Limits& limits() { return installed().limits; }

}  // namespace vorn
