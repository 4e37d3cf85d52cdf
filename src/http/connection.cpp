#include "http/connection.hpp"

#include "http/body_memory.hpp"
#include "http/drain.hpp"
#include "http/response_writer.hpp"
#include "http/router.hpp"
#include "http/status.hpp"
#include "limits.hpp"
#include "net/deadline.hpp"
#include "text.hpp"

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

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kInitialBuffer = 16 * 1024;
constexpr std::size_t kDrainLimit = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::string_view kBadRequest = "Bad Request";
constexpr std::string_view kBodyTooLarge = "Request body too large";
constexpr std::string_view kInternalError = "Internal Server Error";
constexpr std::string_view kBusy = "Server busy";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// A head this service cannot frame or must not serve: a Transfer-Encoding
// whose final coding is not chunked (the body's end is unknown, and reading it
// as none would take the body for the next request), or an HTTP/1.1 request
// without exactly one Host.
bool is_unframeable(const beast_http::request_parser<beast_http::string_body>& parser) {
    const auto& head = parser.get();
    if (head.count(beast_http::field::transfer_encoding) != 0 && !parser.chunked()) return true;
    return head.version() >= 11 && head.count(beast_http::field::host) != 1;
}

bool expects_continue(const Request& head) {
    return boost::beast::iequals(head[beast_http::field::expect], "100-continue");
}

// Trailer fields of a chunked body are merged into the head's by the parser;
// only the head's are the client's request (identity among them), so the rest go.
void drop_trailer_fields(Request& request, std::size_t head_fields) {
    auto field = request.begin();
    for (std::size_t i = 0; i < head_fields && field != request.end(); ++i) ++field;
    while (field != request.end()) field = request.erase(field);
}

bool is_protocol_error(const boost::system::error_code& error) {
    return error.category() == beast_http::make_error_code(beast_http::error::bad_target).category() &&
           error != beast_http::error::end_of_stream && error != beast_http::error::partial_message;
}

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
boost::asio::awaitable<void> refuse(UnixSocket& socket, unsigned status, std::string_view text) {
    boost::system::error_code ignored;
    const Response answer = text_response(status, std::string(text));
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

}  // namespace

boost::asio::awaitable<void> serve_connection(UnixSocket socket, std::shared_ptr<const Router> router,
                                              ConnectionSlot slot) {
    const Limits& limits = vorn::limits();
    net::SocketDeadline deadline(socket, limits.shortest_client_timeout());
    boost::beast::flat_buffer buffer;
    buffer.reserve(kInitialBuffer);
    IdleWatch stop(socket);
    for (bool kept_alive = false;; kept_alive = true) {
        boost::system::error_code error;
        stop.state->idle = kept_alive && buffer.size() == 0;
        if (stop.state->idle && process_drain().stopping() && stop.state->nothing_pending()) co_return;
        // A kept-alive connection's next head gets the idle time in all (one
        // read, no separate wait for its first byte: that cost a scheduler
        // round per request); a new connection's head, or one already begun, the head's.
        deadline.expires_after(kept_alive && buffer.size() == 0 ? limits.idle_timeout : limits.header_timeout);
        beast_http::request_parser<beast_http::string_body> parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(boost::none);
        co_await beast_http::async_read_header(socket, buffer, parser,
                                               boost::asio::redirect_error(boost::asio::use_awaitable, error));
        stop.state->idle = false;
        if (error) {
            deadline.expires_after(limits.send_timeout);
            if (is_protocol_error(error)) co_await refuse(socket, status::kBadRequest, kBadRequest);
            co_return;
        }

        if (is_unframeable(parser)) {
            deadline.expires_after(limits.send_timeout);
            co_await refuse(socket, status::kBadRequest, kBadRequest);
            co_return;
        }

        std::string_view target(parser.get().target().data(), parser.get().target().size());
        std::string_view path = target.substr(0, target.find('?'));
        auto match = router->match(parser.get().method(), path);

        // Declared before the request so that it is given back after the body is freed.
        BodyReservation body_memory;
        if (!parser.is_done()) {
            // Beast compares a stated Content-Length with the limit only while
            // parsing the head, which was read without one.
            if (parser.content_length().value_or(0) > match.body_limit) {
                deadline.expires_after(limits.send_timeout);
                co_await refuse(socket, status::kPayloadTooLarge, kBodyTooLarge);
                co_return;
            }
            parser.body_limit(match.body_limit);
            // A chunked body's size is unknown until its end: it counts as the largest allowed.
            auto reservation = reserve_body_memory(parser.chunked() ? match.body_limit : parser.content_length().value_or(0));
            if (!reservation) {
                deadline.expires_after(limits.send_timeout);
                co_await refuse(socket, status::kServiceUnavailable, kBusy);
                co_return;
            }
            body_memory = std::move(*reservation);
            if (expects_continue(parser.get())) {
                // The client waits for this before it sends the body.
                deadline.expires_after(limits.send_timeout);
                co_await boost::asio::async_write(socket, boost::asio::buffer(kContinue.data(), kContinue.size()),
                                                  boost::asio::redirect_error(boost::asio::use_awaitable, error));
                if (error) co_return;
            }
            const std::size_t head_fields =
                static_cast<std::size_t>(std::distance(parser.get().begin(), parser.get().end()));
            deadline.expires_after(limits.body_timeout);
            co_await beast_http::async_read(socket, buffer, parser,
                                            boost::asio::redirect_error(boost::asio::use_awaitable, error));
            deadline.expires_after(limits.send_timeout);
            if (error == beast_http::error::body_limit) {
                co_await refuse(socket, status::kPayloadTooLarge, kBodyTooLarge);
                co_return;
            }
            if (error) {
                // A client gone mid-body gets nothing: no handler runs for half a request.
                if (is_protocol_error(error)) co_await refuse(socket, status::kBadRequest, kBadRequest);
                co_return;
            }
            if (parser.chunked()) drop_trailer_fields(parser.get(), head_fields);
        }

        Request request = parser.release();
        target = std::string_view(request.target().data(), request.target().size());
        const auto query_start = target.find('?');
        RequestContext context{
            .request = request,
            .path = target.substr(0, query_start),
            .query = query_start == std::string_view::npos ? std::string_view() : target.substr(query_start + 1),
            .params = {},
            .client = &socket,
        };

        // The handler's own waits have their limits (the backend's deadline).
        deadline.clear();
        Response response;
        try {
            response = co_await router->dispatch(context, match);
        } catch (const std::exception& failure) {
            spdlog::warn("request handler failed path={} error={}", text::log_value(context.path),
                         text::log_value(failure.what()));
            response = text_response(status::kInternalServerError, std::string(kInternalError));
        }

        // The body is done with: its memory goes back before the answer is written.
        std::string().swap(request.body());
        body_memory = BodyReservation();

        if (response.upgrade) {
            // An upgraded connection may stay open for hours: it is handed over,
            // so this frame and the request-reading reserve go away now.
            buffer.shrink_to_fit();
            deadline.stop();
            response.upgrade(UpgradeContext{std::move(socket), std::move(request), std::move(buffer), std::move(slot)});
            co_return;
        }

        // During a stop each answer is the connection's last.
        const WriteOptions options{.head_only = request.method() == beast_http::verb::head,
                                   .keep_alive = request.keep_alive() && !process_drain().stopping()};
        deadline.expires_after(limits.send_timeout);
        co_await write_response(socket, response, options, error);
        if (error) co_return;
        if (!options.keep_alive) {
            socket.shutdown(UnixSocket::shutdown_send, error);
            co_return;
        }
    }
}

}  // namespace vorn::http
