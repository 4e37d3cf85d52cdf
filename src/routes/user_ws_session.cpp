#include "routes/user_ws_session.hpp"

#include "event_subscriber/session_map.hpp"
#include "routes/user_ws_live.hpp"
#include "routes/user_ws_presence.hpp"

#include <spdlog/spdlog.h>

#include <exception>

namespace vorn::routes {

namespace {

std::string resume_failure(std::string_view reason) {
    return R"({"reason":")" + std::string(reason) + R"(","type":"resume.failed"})";
}

}  // namespace

boost::asio::awaitable<void> handle_user_ws(http::UnixSocket socket, std::string received,
                                            std::shared_ptr<AppState> state, std::uint64_t user_id,
                                            std::optional<std::uint64_t> resume_from) {
    auto joined = state->sessions->acquire(user_id);
    state->active_ws_connections.fetch_add(1, std::memory_order_relaxed);
    const bool created = joined.created;
    auto session = joined.session;
    // From here on the connection leaves its session however it ends.
    auto live = std::make_shared<LiveSocket>(std::move(socket), state, user_id, std::move(joined));
    try {
        if (created) co_await mark_presence(user_id, true);
    } catch (const std::exception& e) {
        spdlog::warn("user WebSocket failed user_id={} error={}", user_id, e.what());
    }
    // Taken after the presence call: events delivered since the receiver
    // subscribed may come twice, in the replay and live, never not at all.
    if (resume_from) {
        auto result = session->resume(*resume_from);
        if (!result.failure.empty()) live->queue_text(resume_failure(result.failure));
        else live->queue_events(std::move(result.events));
    }
    session.reset();
    live->start(received);
}

}  // namespace vorn::routes
