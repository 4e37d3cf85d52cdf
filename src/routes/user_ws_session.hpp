// One accepted live-event WebSocket: joins the user's session, reports the
// user online when it is the first socket, answers the resume request, then
// hands the connection to its live phase (routes/user_ws_live.hpp).
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorn::routes {

// `received`: bytes that arrived after the handshake request, already read.
boost::asio::awaitable<void> handle_user_ws(http::UnixSocket socket, std::string received,
                                            std::shared_ptr<AppState> state, std::uint64_t user_id,
                                            std::optional<std::uint64_t> resume_from);

}  // namespace vorn::routes
