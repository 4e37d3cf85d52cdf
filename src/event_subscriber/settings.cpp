/*
 * Reads the session byte limit from the environment once and keeps it for the whole process.
 */
#include "event_subscriber/settings.hpp"

#include "text.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vorn::event_subscriber {

namespace {

std::size_t positive_size(const char* variable, std::size_t fallback) {
    const char* value = std::getenv(variable);
    // Only an unset variable takes the fallback; one set to an empty text still goes to the
    // parser.
    if (!value) return fallback;
    const auto parsed = text::parse_u64(value);
    if (!parsed || *parsed == 0)
        throw std::runtime_error(std::string(variable) + " must be a whole number of at least 1, not \"" + value + "\"");
    return static_cast<std::size_t>(*parsed);
}

EventSettings read_settings() {
    return {.session_retain_bytes = positive_size(kSessionRetainBytesVariable, kDefaultSessionRetainBytes)};
}

}  // namespace

const EventSettings& event_settings() {
    // Concurrent first callers wait for one initialisation; if it throws, the next call reads
    // again.
    static const EventSettings settings = read_settings();
    return settings;
}

}  // namespace vorn::event_subscriber
