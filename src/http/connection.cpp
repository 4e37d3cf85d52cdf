#include "http/connection.hpp"

#include "base/text.hpp"
#include "config/limits.hpp"
#include "http/body_memory.hpp"
#include "http/drain.hpp"
#include "http/request_reader.hpp"
#include "http/response_writer.hpp"
#include "http/router.hpp"
#include "http/status.hpp"
#include "net/deadline.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <spdlog/spdlog.h>

namespace vorn::http {

namespace {

constexpr std::size_t kInitialBuffer = 16 * 1024;
constexpr std::size_t kDrainLimit = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::string_view kInternalError = "Internal Server Error";

// Reads and drops what the client still sends, briefly: closing a socket with
// unread input resets it, and the client would lose the answer.
boost::asio::awaitable<void> drain(UnixSocket& socket) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto read_until_end = [&socket]() -> boost::asio::awaitable<void> {
        char scrap[16 * 1024];
        boost::system::error_code error;
        for (std::size_t total = 0; !error && total < kDrainLimit;)
            total += co_await socket.async_read_some(boost::asio::buffer(scrap),
                                                     boost::asio::redirect_error(boost::asio::use_awaitable, error));
    };
    boost::asio::steady_timer deadline(socket.get_executor(), kDrainTime);
    co_await (read_until_end() || deadline.async_wait(boost::asio::use_awaitable));
}

// Answers a request that cannot be served further and ends the connection.
boost::asio::awaitable<void> refuse(UnixSocket& socket, const Refusal& refusal) {
    boost::system::error_code ignored;
    const Response answer = text_response(refusal.status, std::string(refusal.text));
    const WriteOptions closing{.head_only = false, .keep_alive = false};
    co_await write_response(socket, answer, closing, ignored);
    socket.shutdown(UnixSocket::shutdown_send, ignored);
    if (!ignored) co_await drain(socket);
}

// Whether a connection waits for its next request with nothing of it
// received: on a stop it then closes instead of waiting. The stop's notice
// runs on the connection's own thread, so no lock is needed.
struct IdleState {
    UnixSocket* socket = nullptr;  // cleared when the connection's frame ends
    bool idle = false;

    bool nothing_pending() const {
        boost::system::error_code error;
        return socket->available(error) == 0 && !error;
    }
};

struct IdleWatch {
    std::shared_ptr<IdleState> state;
    Drain::Watch watch;

    explicit IdleWatch(UnixSocket& socket) : state(std::make_shared<IdleState>(IdleState{&socket})) {
        watch = process_drain().watch(socket.get_executor(), [state = state] {
            boost::system::error_code ignored;
            if (state->socket && state->idle && state->nothing_pending()) state->socket->cancel(ignored);
        });
    }
    ~IdleWatch() { state->socket = nullptr; }
};

// Runs the request's handler; a handler that throws is answered 500.
boost::asio::awaitable<Response> dispatch(const Router& router, IncomingRequest& incoming, UnixSocket& socket) {
    const auto target = std::string_view(incoming.request.target().data(), incoming.request.target().size());
    const auto query_start = target.find('?');
    RequestContext context{
        .request = incoming.request,
        .path = target.substr(0, query_start),
        .query = query_start == std::string_view::npos ? std::string_view() : target.substr(query_start + 1),
        .params = {},
        .client = &socket,
    };
    try {
        co_return co_await router.dispatch(context, incoming.match);
    } catch (const std::exception& failure) {
        spdlog::warn("request handler failed path={} error={}", text::log_value(context.path),
                     text::log_value(failure.what()));
    }
    co_return text_response(status::kInternalServerError, std::string(kInternalError));
}

}  // namespace

boost::asio::awaitable<void> serve_connection(UnixSocket socket, std::shared_ptr<const ConnectionShared> shared,
                                              ConnectionSlot slot) {
    const Limits& limits = shared->limits;
    const Router& router = *shared->router;
    net::SocketDeadline deadline(socket, limits.shortest_client_timeout());
    boost::beast::flat_buffer buffer;
    buffer.reserve(kInitialBuffer);
    IdleWatch stop(socket);
    for (bool kept_alive = false;; kept_alive = true) {
        stop.state->idle = kept_alive && buffer.size() == 0;
        if (stop.state->idle && process_drain().stopping() && stop.state->nothing_pending()) co_return;
        // A kept-alive connection's next head gets the idle time in all (one
        // read, no separate wait for its first byte: that cost a scheduler
        // round per request); a new connection's head, or one already begun, the head's.
        deadline.expires_after(stop.state->idle ? limits.idle_timeout : limits.header_timeout);
        auto outcome = co_await read_request(ReadContext{socket, buffer, deadline, limits, router, *shared->bodies});
        stop.state->idle = false;
        if (std::holds_alternative<ConnectionEnded>(outcome)) co_return;

        Response response;
        bool head_only = false;
        bool keep_alive = false;
        if (const auto* refusal = std::get_if<Refusal>(&outcome)) {
            if (!refusal->goes_on) {
                co_await refuse(socket, *refusal);
                co_return;
            }
            response = text_response(refusal->status, std::string(refusal->text));
            keep_alive = true;
        } else {
            auto& incoming = std::get<IncomingRequest>(outcome);
            // The handler's own waits have their limits (the backend's deadline).
            deadline.clear();
            response = co_await dispatch(router, incoming, socket);
            // The body is done with: its memory goes back before the answer is written.
            std::string().swap(incoming.request.body());
            incoming.body_memory = BodyReservation();
            if (response.upgrade) {
                // An upgraded connection may stay open for hours: it is handed over,
                // so this frame and the request-reading reserve go away now.
                buffer.shrink_to_fit();
                deadline.stop();
                response.upgrade(
                    UpgradeContext{std::move(socket), std::move(incoming.request), std::move(buffer), std::move(slot)});
                co_return;
            }
            head_only = incoming.request.method() == beast_http::verb::head;
            keep_alive = incoming.request.keep_alive();
        }

        // During a stop each answer is the connection's last.
        const WriteOptions options{.head_only = head_only, .keep_alive = keep_alive && !process_drain().stopping()};
        deadline.expires_after(limits.send_timeout);
        boost::system::error_code error;
        co_await write_response(socket, response, options, error);
        if (error) co_return;
        if (!options.keep_alive) {
            socket.shutdown(UnixSocket::shutdown_send, error);
            co_return;
        }
    }
}

}  // namespace vorn::http
