// The live phase of a user's event socket: one object per connection, driven
// by completion handlers on the socket's I/O thread. It streams the user's
// events (several per system call when they queue up), sends the heartbeat
// pings, reads the browser's frames and relays its typing notices, and ends
// the connection on the first failure, timeout or close.
#pragma once

#include "app_state.hpp"
#include "event_subscriber/session_map.hpp"
#include "http/message.hpp"
#include "websocket/frames.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::routes {

struct HeartbeatSettings {
    std::chrono::milliseconds ping_period{25000};
    std::chrono::milliseconds pong_wait{10000};
};

// Read once. VORN_WS_PING_PERIOD_MS and VORN_WS_PONG_WAIT_MS shorten them
// for tests only; production leaves them unset.
const HeartbeatSettings& heartbeat_settings();

class LiveSocket final : public std::enable_shared_from_this<LiveSocket>, public BroadcastListener {
public:
    // Takes over a connection whose handshake is done and which has joined
    // the user's session (and counts in active_ws_connections).
    LiveSocket(http::UnixSocket socket, std::shared_ptr<AppState> state, std::uint64_t user_id,
               SessionMap::Acquired joined);
    ~LiveSocket();

    // Messages to send before any live event: the resume answer.
    void queue_text(std::string text);
    void queue_events(std::vector<events::EncodedEvent> events);
    // Starts the live phase; `received` holds bytes that arrived with the handshake.
    void start(std::string_view received);

    void on_broadcast() override;

private:
    http::UnixSocket socket_;
    std::shared_ptr<AppState> state_;
    const std::uint64_t user_id_;
    SessionMap::Acquired joined_;
    boost::asio::steady_timer heartbeat_;
    std::chrono::steady_clock::time_point next_tick_;
    websocket::FrameReader frames_;
    // Sent before the next events, in order: replay, resume answer, pings.
    std::vector<events::EncodedEvent> queued_;
    // The unsent rest of a write the socket could not take at once.
    std::string unsent_;
    bool writing_ = false;    // unsent_ is being written
    bool listening_ = false;  // the receiver will call on_broadcast()
    bool alive_ = true;       // the heartbeat clears it, a pong sets it
    bool finished_ = false;

    void send_queued();
    bool write_batch(const std::vector<events::EncodedEvent>& batch);
    void write_unsent();
    void arm_heartbeat();
    void await_pong();
    void wait_readable();
    void on_readable();
    bool handle_frames();
    void finish();
};

}  // namespace vorn::routes
