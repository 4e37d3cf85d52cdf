/*
 * Turns environment variables into one Settings value and keeps the installed one for the whole
 * process. settings_from_environment fills a fresh Settings, leaving the limits to
 * limits_from_environment, and throws SettingError on a number it cannot accept. install_settings
 * then replaces the single shared object, which settings() and limits() hand out by reference;
 * before that they show a default-made Settings. The replacement takes no lock, so it belongs
 * before the start of threads that read settings.
 */
#include "settings.hpp"

#include "socket_paths.hpp"
#include "usable_cpus.hpp"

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
    // The whole text has to be digits: "12ms" stops at the m, "-1" and an empty value do not
    // parse, and a number too large for size_t is out of range. Set but empty is therefore an
    // error, while unset is not.
    if (error != std::errc() || end != value.data() + value.size() || number == 0)
        throw SettingError(std::string(name) + " must be a whole number of at least 1, not \"" + std::string(value) +
                           "\"");
    return number;
}

// An unset variable leaves target as it is, so the default is whatever the caller's object already
// holds.
void read_milliseconds(const char* name, std::chrono::milliseconds& target) {
    if (const auto value = positive_setting(name)) target = std::chrono::milliseconds(*value);
}

std::size_t default_max_connections() {
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) return 10000;
    // Dividing first keeps the product from overflowing: a limit of 1024 gives 128 * 7 = 896. Very
    // small limits are lifted to 16, as 16 / 8 * 7 would be 14.
    return std::max<std::size_t>(16, descriptors.rlim_cur / 8 * 7);
}

}  // namespace

Limits::Duration Limits::shortest_client_timeout() const {
    // Only the four limits on a client's own pace count; the backend, drain and going-away times
    // stay out.
    return std::min({header_timeout, body_timeout, idle_timeout, send_timeout});
}

Limits limits_from_environment() {
    Limits result;
    read_milliseconds("VORN_HTTP_HEADER_TIMEOUT_MS", result.header_timeout);
    read_milliseconds("VORN_HTTP_BODY_TIMEOUT_MS", result.body_timeout);
    read_milliseconds("VORN_HTTP_IDLE_TIMEOUT_MS", result.idle_timeout);
    read_milliseconds("VORN_HTTP_SEND_TIMEOUT_MS", result.send_timeout);
    read_milliseconds("VORN_BACKEND_TIMEOUT_MS", result.backend_timeout);
    read_milliseconds("VORN_DRAIN_TIMEOUT_MS", result.drain_timeout);
    read_milliseconds("VORN_GOING_AWAY_WINDOW_MS", result.going_away_window);
    // The default is worked out from the process's descriptor limit at this moment, not taken from
    // the Limits members like the others.
    result.max_connections = positive_setting("VORN_MAX_CONNECTIONS").value_or(default_max_connections());
    result.backend_reply_max_bytes =
        positive_setting("VORN_BACKEND_REPLY_MAX_BYTES").value_or(result.backend_reply_max_bytes);
    result.request_body_memory_bytes =
        positive_setting("VORN_REQUEST_BODY_MEMORY_BYTES").value_or(result.request_body_memory_bytes);
    result.dist_file_max_bytes = positive_setting("VORN_DIST_FILE_MAX_BYTES").value_or(result.dist_file_max_bytes);
    return result;
}

Settings settings_from_environment(std::optional<std::filesystem::path> dist) {
    Settings result;
    result.dist = std::move(dist);
    try {
        result.ui_socket = ui_sock_path();
    } catch (const std::invalid_argument& error) {
        throw SettingError(error.what());
    }
    result.events_socket = events_sock_path();
    result.rpc_socket = rpc_sock_path();
    const char* auth_mode = std::getenv("COLLAB_AUTH_MODE");
    // An exact, case-sensitive match: unset, "Dev" or "1" all leave it false.
    result.dev_auth = auth_mode != nullptr && std::strcmp(auth_mode, "dev") == 0;
    if (const char* levels = std::getenv("SPDLOG_LEVEL")) result.log_levels = levels;
    result.limits = limits_from_environment();
    result.session_retain_bytes = positive_setting("VORN_SESSION_RETAIN_BYTES").value_or(kDefaultSessionRetainBytes);
    read_milliseconds("VORN_WS_PING_PERIOD_MS", result.heartbeat.ping_period);
    read_milliseconds("VORN_WS_PONG_WAIT_MS", result.heartbeat.pong_wait);
    if (const auto threads = positive_setting("VORN_IO_THREADS")) {
        // Too many threads are refused, not cut down to the maximum, so a typing error shows at
        // the start.
        if (*threads > kMaxIoThreads)
            throw SettingError("VORN_IO_THREADS must be at most " + std::to_string(kMaxIoThreads) + ", not \"" +
                               std::to_string(*threads) + "\"");
        result.io_threads = *threads;
    } else {
        result.io_threads = usable_cpus();
    }
    return result;
}

const Settings& settings() { return installed(); }

// Assigns into the same object, so a reference taken earlier from settings() or limits() stays
// valid and shows the new values.
void install_settings(Settings settings) { installed() = std::move(settings); }

const Limits& limits() { return installed().limits; }

}  // namespace vorn
