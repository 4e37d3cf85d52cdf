#include "event_subscriber/subscriber.hpp"

#include "base/text.hpp"
#include "config/settings.hpp"
#include "event_subscriber/envelope_frame_reader.hpp"
#include "sessions/session_map.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <spdlog/spdlog.h>

#include <exception>

namespace vorn::event_subscriber {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kEndInsideFrame = "events.sock closed in the middle of a frame";

void handle_frame(SessionMap& sessions, std::string_view frame) {
    auto decoded = events::decode_envelope(frame);
    if (!decoded.envelope) {
        spdlog::warn("malformed envelope on events.sock; dropping error={}", text::log_value(decoded.error));
        // Its users are told, so that their pages catch up; when not even
        // the recipients can be read, it may have been for anyone.
        if (decoded.dropped_for)
            mark_dropped(sessions, *decoded.dropped_for);
        else
            mark_dropped_for_all(sessions);
        return;
    }
    fanout_to_users(sessions, *decoded.envelope);
}

}  // namespace

// Repeated quick failures wait 1, 2, 4, 8, 16 and then 30 seconds each time, since 32 is over the
// limit.
std::chrono::seconds next_reconnect_delay(std::chrono::seconds current) {
    return std::min(current * 2, kLargestReconnectDelay);
}

std::chrono::seconds delay_after_connection(std::chrono::seconds current, bool clean_end,
                                            std::chrono::steady_clock::duration connected_for) {
    // At a current delay of 8 s, a failure after 3 s waits 8 s again, while a failure after 10 s
    // or a clean end waits 1 s.
    return clean_end || connected_for >= kLastingConnection ? kFirstReconnectDelay : current;
}

void fanout_to_users(SessionMap& sessions, const events::Envelope& envelope) {
    // Every recipient gets the same text after its own number: write it once,
    // and only when somebody is listening.
    std::shared_ptr<const std::string> body;
    // The sockets of all recipients are woken together, a task per I/O thread.
    BroadcastWakeBatch wake_batch;
    sessions.for_each_session(envelope.recipients, [&](UserSession& session) {
        if (!body)
            body =
                std::make_shared<const std::string>(events::encode_event_body(envelope.event, envelope.passed_through));
        session.deliver(body);
    });
    if (body) sessions.keep_within_bound();
}

void mark_dropped(SessionMap& sessions, std::span<const std::uint64_t> recipients) {
    BroadcastWakeBatch wake_batch;
    sessions.for_each_session(recipients, [](UserSession& session) { session.mark_dropped(); });
}

void mark_dropped_for_all(SessionMap& sessions) {
    BroadcastWakeBatch wake_batch;
    sessions.for_all_sessions([](UserSession& session) { session.mark_dropped(); });
}

void mark_interrupted(SessionMap& sessions) {
    BroadcastWakeBatch wake_batch;
    sessions.for_all_sessions([](UserSession& session) { session.mark_interrupted(); });
}

asio::awaitable<std::optional<std::string>> connect_and_read(std::shared_ptr<SessionMap> sessions,
                                                             std::filesystem::path path) {
    asio::local::stream_protocol::socket socket(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    co_await socket.async_connect(path.string(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec.message();
    spdlog::info("connected to events.sock path={}", path.string());
    // Whatever the backend wrote while nobody read is gone; the sockets that
    // were open meanwhile learn it before the first event of this connection.
    mark_interrupted(*sessions);

    EnvelopeFrameReader frames;
    for (;;) {
        for (auto next = frames.next();; next = frames.next()) {
            if (!next.error.empty()) co_return std::move(next.error);
            if (!next.frame) break;
            handle_frame(*sessions, *next.frame);
        }
        auto [data, size] = frames.prepare();
        const auto n =
            co_await socket.async_read_some(asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::eof) {
            if (frames.pending() == 0) co_return std::nullopt;
            co_return std::string(kEndInsideFrame);
        }
        if (ec) co_return ec.message();
        frames.commit(n);
    }
}

asio::awaitable<void> run(std::shared_ptr<SessionMap> sessions, std::filesystem::path events_socket) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto delay = kFirstReconnectDelay;
    for (;;) {
        std::optional<std::string> error;
        // A connect to a Unix socket succeeds or fails at once: the time in
        // here is the time the connection was up.
        const auto started = std::chrono::steady_clock::now();
        try {
            error = co_await connect_and_read(sessions, events_socket);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error)
            spdlog::info("events.sock reader: clean EOF, reconnecting");
        else
            spdlog::warn("events.sock reader exited, reconnecting error={}", text::log_value(*error));
        delay = delay_after_connection(delay, !error, std::chrono::steady_clock::now() - started);
        timer.expires_after(delay);
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        delay = next_reconnect_delay(delay);
    }
}

}  // namespace vorn::event_subscriber

namespace vorn {

void start_event_subscriber(boost::asio::any_io_executor executor,
                            std::shared_ptr<event_subscriber::SessionMap> sessions,
                            std::filesystem::path events_socket) {
    boost::asio::co_spawn(executor, event_subscriber::run(std::move(sessions), std::move(events_socket)),
                          boost::asio::detached);
}

}  // namespace vorn
