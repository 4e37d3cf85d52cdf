// After a user's last socket ends, the session stays for a grace period with
// its numbers and its replay, so that a page that reconnects at once (one
// tab through a network change, a reload) is replayed what it missed instead
// of told resume.failed. The user is reported offline when the grace ends
// with no socket back, or at once when the process stops (the stop waits
// for the report).
#pragma once

#include "app_state.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace vorn::live {

// The session of `user_id` went idle with `idle_mark`: ends it after `grace`
// (at once when zero or when the process stops), on `executor`.
void end_session_after_grace(boost::asio::any_io_executor executor, std::shared_ptr<AppState> app,
                             std::uint64_t user_id, std::uint64_t idle_mark, std::chrono::milliseconds grace);

}  // namespace vorn::live
