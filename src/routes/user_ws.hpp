// GET /ws/user/{user_id}: the browser's live-event WebSocket.
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vorn::routes {

// The query's `resume_from`: absent, a number, or not a number (nullopt with `valid` false).
struct ResumeQuery {
    bool valid = true;
    std::optional<std::uint64_t> resume_from;
};
ResumeQuery parse_resume_query(std::string_view query);

// Checks the path, the query and the caller's identity, then hands the
// upgraded connection to a live::LiveSocket.
http::Handler user_ws_handler(std::shared_ptr<AppState> state);

}  // namespace vorn::routes
