/*
 * Settings are built in a local Limits that starts from the defaults and is overwritten only where
 * a variable is set. A bad value throws before anything is installed. The rest of the program
 * reads one shared copy through limits(), which install_limits() replaces.
 */
#include "limits.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace vorn {

namespace {

// Until something is installed this holds the plain defaults, with max_connections still 0.
Limits installed;

// A positive whole number from the environment, or nothing when unset.
std::optional<std::size_t> positive_setting(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return std::nullopt;
    const std::string_view value(text);
    std::size_t number = 0;
    // from_chars takes no leading blank or plus sign, and the end check refuses leftovers: "12ms"
    // parses 12 but stops early. A set but empty variable and an overflowing number throw as well.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || number == 0)
        throw std::invalid_argument(std::string(name) + ": expected a positive whole number, got \"" +
                                    std::string(value) + "\"");
    return number;
}

void read_milliseconds(const char* name, Limits::Duration& target) {
    if (const auto value = positive_setting(name)) target = Limits::Duration(*value);
}

// Uses the soft descriptor limit, the one in force for this process; 10000 stands in when it is
// unlimited or cannot be read.
std::size_t default_max_connections() {
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) return 10000;
    // Dividing first keeps the product from overflowing and rounds down: 1024 gives 896, 1023
    // gives 889. The floor of 16 takes over for limits below 24.
    return std::max<std::size_t>(16, descriptors.rlim_cur / 8 * 7);
}

}  // namespace

// With the defaults this is the 30 s of header_timeout. The backend and drain times are left out.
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
    read_milliseconds("VORN_DRAIN_TIMEOUT_MS", result.drain_timeout);
    read_milliseconds("VORN_GOING_AWAY_WINDOW_MS", result.going_away_window);
    // Replaces the unresolved 0, so the result always has a real cap.
    result.max_connections = positive_setting("VORN_MAX_CONNECTIONS").value_or(default_max_connections());
    result.backend_reply_max_bytes =
        positive_setting("VORN_BACKEND_REPLY_MAX_BYTES").value_or(result.backend_reply_max_bytes);
    result.request_body_memory_bytes =
        positive_setting("VORN_REQUEST_BODY_MEMORY_BYTES").value_or(result.request_body_memory_bytes);
    result.dist_file_max_bytes = positive_setting("VORN_DIST_FILE_MAX_BYTES").value_or(result.dist_file_max_bytes);
    return result;
}

const Limits& limits() { return installed; }

// A plain assignment without a lock, so it belongs before other threads read. References from
// limits() see the new values.
void install_limits(const Limits& limits) { installed = limits; }

}  // namespace vorn
