#include "routes/user_ws_session.hpp"

#include "backend/rpc_call.hpp"
#include "event_subscriber/session_map.hpp"
#include "routes/user_ws_inbound.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/json/object.hpp>

#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <exception>

namespace vorn::routes {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::size_t kOutboundQueueSize = 32;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// An event (the {"seq":N, prefix, then the body shared by every socket) or,
// with seq 0, a complete control message.
using OutboundMessage = events::EncodedEvent;
using OutboundQueue = asio::experimental::channel<void(boost::system::error_code, OutboundMessage)>;

OutboundMessage control_message(std::string text) { return {0, std::make_shared<const std::string>(std::move(text))}; }

OutboundMessage resume_failure(std::string_view reason) {
    return control_message(R"({"reason":")" + std::string(reason) + R"(","type":"resume.failed"})");
}

OutboundMessage ping_message() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    return control_message(R"({"ts":)" + std::to_string(ms) + R"(,"type":"ping"})");
}

// One text message, flushed on its own. False when the socket failed.
asio::awaitable<bool> send(UserWebSocket& ws, const OutboundMessage& message) {
    boost::system::error_code ec;
    if (message.seq == 0) {
        std::tie(ec, std::ignore) = co_await ws.async_write(asio::buffer(*message.body), kNoThrow);
    } else {
        const events::SeqPrefix prefix(message.seq);
        const std::array<asio::const_buffer, 2> buffers{asio::buffer(prefix.view()), asio::buffer(*message.body)};
        std::tie(ec, std::ignore) = co_await ws.async_write(buffers, kNoThrow);
    }
    co_return !ec;
}

asio::awaitable<void> mark_presence(std::uint64_t user_id, bool online) {
    // Named arguments: g++ 12 destroys a temporary argument of a co_awaited coroutine twice.
    std::string method = "presence.mark_connection";
    // Built member by member, in ascending order of name: g++ 12 mishandles
    // initializer lists inside coroutines.
    json::object params;
    params.emplace("caller_id", user_id);
    params.emplace("online", online);
    params.emplace("user_id", user_id);
    std::optional<std::string> no_user;
    co_await backend::rpc_call(std::move(method), std::move(params), std::move(no_user));
}

std::chrono::milliseconds env_milliseconds(const char* name, std::chrono::milliseconds fallback) {
    const char* text = std::getenv(name);
    if (!text) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value > 0 ? std::chrono::milliseconds(value) : fallback;
}

// The four activities of a live connection. Each returns normally when its
// own work ends (never by exception, so that the race sees it finish) and
// closes the socket on the way out, so that a read or write in progress in
// another activity ends too.
class LiveConnection {
public:
    LiveConnection(UserWebSocket& ws, BroadcastReceiver& receiver, std::uint64_t user_id)
        : ws_(ws), receiver_(receiver), user_id_(user_id), queue_(ws.get_executor(), kOutboundQueueSize) {}

    asio::awaitable<void> run() {
        using namespace asio::experimental::awaitable_operators;
        co_await (guarded(&LiveConnection::forwarder) || guarded(&LiveConnection::heartbeat) ||
                  guarded(&LiveConnection::writer) || guarded(&LiveConnection::reader));
    }

private:
    UserWebSocket& ws_;
    BroadcastReceiver& receiver_;
    const std::uint64_t user_id_;
    OutboundQueue queue_;
    bool alive_ = true;  // the heartbeat clears it, a pong sets it

    asio::awaitable<void> guarded(asio::awaitable<void> (LiveConnection::*activity)()) {
        try {
            co_await (this->*activity)();
        } catch (const std::exception&) {
            // Cancelled after another activity ended first, or out of memory: either way this one is over.
        }
        boost::system::error_code ignored;
        ws_.next_layer().close(ignored);
        queue_.close();
    }

    asio::awaitable<void> forwarder() {
        for (;;) {
            auto received = receiver_.try_recv();
            switch (received.status) {
            case Received::Status::Item: {
                auto [ec] = co_await queue_.async_send({}, std::move(received.item), kNoThrow);
                if (ec) co_return;
                break;
            }
            case Received::Status::Lagged:  // the lost events are skipped; the browser sees a jump in "seq"
                break;
            case Received::Status::Closed:
                co_return;
            case Received::Status::Empty: {
                auto [ec] = co_await receiver_.async_wait(kNoThrow);
                if (ec) co_return;
                break;
            }
            }
        }
    }

    asio::awaitable<void> heartbeat() {
        const auto& settings = heartbeat_settings();
        asio::steady_timer timer(ws_.get_executor());
        // Fixed period, first tick skipped; a late tick fires at once.
        auto next_tick = std::chrono::steady_clock::now() + settings.ping_period;
        for (;;) {
            timer.expires_at(next_tick);
            if (auto [ec] = co_await timer.async_wait(kNoThrow); ec) co_return;
            next_tick += settings.ping_period;
            alive_ = false;
            if (auto [ec] = co_await queue_.async_send({}, ping_message(), kNoThrow); ec) co_return;
            timer.expires_after(settings.pong_wait);
            if (auto [ec] = co_await timer.async_wait(kNoThrow); ec) co_return;
            if (!alive_) {
                spdlog::info("WS heartbeat timeout — closing socket user_id={}", user_id_);
                co_return;
            }
        }
    }

    asio::awaitable<void> writer() {
        for (;;) {
            auto [ec, message] = co_await queue_.async_receive(kNoThrow);
            if (ec || !co_await send(ws_, message)) co_return;
        }
    }

    asio::awaitable<void> reader() {
        boost::beast::flat_buffer buffer;
        for (;;) {
            auto [ec, size] = co_await ws_.async_read(buffer, kNoThrow);
            if (ec) co_return;  // end of stream, failure or a close frame
            if (ws_.got_text()) {
                auto message = classify_inbound(boost::beast::buffers_to_string(buffer.data()));
                if (message.kind == InboundMessage::Kind::Pong) alive_ = true;
                else co_await handle_inbound(message, user_id_);
            }
            buffer.consume(buffer.size());
        }
    }
};

// Sends the resume answer before any live event. False when a replayed event
// could not be sent: the connection is over.
asio::awaitable<bool> replay(UserWebSocket& ws, const UserSession& session, std::uint64_t resume_from) {
    auto result = session.resume(resume_from);
    if (!result.failure.empty()) {
        const auto failure = resume_failure(result.failure);
        co_await send(ws, failure);  // a failed send here changes nothing
        co_return true;
    }
    for (const auto& event : result.events)
        if (!co_await send(ws, event)) co_return false;
    co_return true;
}

}  // namespace

const HeartbeatSettings& heartbeat_settings() {
    static const HeartbeatSettings settings{
        env_milliseconds("VORN_WS_PING_PERIOD_MS", HeartbeatSettings{}.ping_period),
        env_milliseconds("VORN_WS_PONG_WAIT_MS", HeartbeatSettings{}.pong_wait)};
    return settings;
}

asio::awaitable<void> handle_user_ws(UserWebSocket ws, std::shared_ptr<AppState> state, std::uint64_t user_id,
                                     std::optional<std::uint64_t> resume_from) {
    auto joined = std::make_unique<SessionMap::Acquired>(state->sessions->acquire(user_id));
    state->active_ws_connections.fetch_add(1, std::memory_order_relaxed);
    try {
        if (joined->created) co_await mark_presence(user_id, true);
        ws.text(true);
        if (!resume_from || co_await replay(ws, *joined->session, *resume_from)) {
            LiveConnection live(ws, joined->receiver, user_id);
            co_await live.run();
        }
    } catch (const std::exception& e) {
        spdlog::warn("user WebSocket failed user_id={} error={}", user_id, e.what());
    }
    state->active_ws_connections.fetch_sub(1, std::memory_order_relaxed);
    boost::system::error_code ignored;
    ws.next_layer().close(ignored);
    joined.reset();  // the receiver must be gone before release counts them
    if (state->sessions->release(user_id)) co_await mark_presence(user_id, false);
}

}  // namespace vorn::routes
