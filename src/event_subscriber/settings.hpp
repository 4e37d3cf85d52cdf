// Settings of the live-event sessions, read once from the environment.
#pragma once

#include <cstddef>

namespace vorn::event_subscriber {

// What one user's session may hold of event text (the newest event is kept
// whatever its size): with 1,024 events of 200 KB it would otherwise keep
// 200 MB alive for as long as the user has a socket open.
inline constexpr std::size_t kDefaultSessionRetainBytes = 8 * 1024 * 1024;
inline constexpr const char* kSessionRetainBytesVariable = "VORN_SESSION_RETAIN_BYTES";

struct EventSettings {
    std::size_t session_retain_bytes = kDefaultSessionRetainBytes;
};

// Read on the first call; throws std::runtime_error naming the variable when
// a value is set but is not a whole number of at least 1.
const EventSettings& event_settings();

}  // namespace vorn::event_subscriber
