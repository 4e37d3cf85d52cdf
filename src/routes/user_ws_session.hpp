// One accepted live-event WebSocket: joins the user's session, replays what
// the browser missed, then streams events, pings and typing relays.
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace vorn::routes {

using UserWebSocket = boost::beast::websocket::stream<http::UnixSocket>;

struct HeartbeatSettings {
    std::chrono::milliseconds ping_period{25000};
    std::chrono::milliseconds pong_wait{10000};
};

// Read once. VORN_WS_PING_PERIOD_MS and VORN_WS_PONG_WAIT_MS shorten them
// for tests only; production leaves them unset.
const HeartbeatSettings& heartbeat_settings();

boost::asio::awaitable<void> handle_user_ws(UserWebSocket ws, std::shared_ptr<AppState> state, std::uint64_t user_id,
                                            std::optional<std::uint64_t> resume_from);

}  // namespace vorn::routes
