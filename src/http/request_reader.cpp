#include "http/request_reader.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"
#include "http/status.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>

namespace vorn::http {

namespace {

using Parser = beast_http::request_parser<beast_http::string_body>;

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::string_view kBadRequest = "Bad Request";
constexpr std::string_view kBodyTooLarge = "Request body too large";
constexpr std::string_view kBusy = "Server busy";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// A head this service cannot frame or must not serve: a Transfer-Encoding
// whose final coding is not chunked (the body's end is unknown, and reading it
// as none would take the body for the next request), or an HTTP/1.1 request
// without exactly one Host.
bool is_unframeable(const Parser& parser) {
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

// A client's error ends the connection: with a 400 for what it sent, with nothing for a hang-up.
ReadOutcome failed_read(const boost::system::error_code& error) {
    if (is_protocol_error(error)) return Refusal{status::kBadRequest, kBadRequest};
    return ConnectionEnded{};
}

// Reads the body and drops it, holding no memory for it, so that the refusal
// is an ordinary answer after the request: a router that sends the whole body
// before it reads (nginx) would otherwise find its pipe broken and answer 502.
boost::asio::awaitable<boost::system::error_code> discard_body(ReadContext& context, Parser& parser,
                                                               std::size_t limit) {
    boost::system::error_code error;
    if (parser.chunked()) {
        parser.body_limit(limit);
        // Beast keeps a reference: the callback lives in this frame until the read is over.
        auto drop = [](std::uint64_t, boost::beast::string_view body, boost::system::error_code& ec) {
            ec = {};
            return body.size();
        };
        parser.on_chunk_body(drop);
        co_await beast_http::async_read(context.socket, context.buffer, parser,
                                        boost::asio::redirect_error(boost::asio::use_awaitable, error));
        co_return error;
    }
    std::uint64_t left = parser.content_length().value_or(0);
    const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(left, context.buffer.size()));
    context.buffer.consume(buffered);
    left -= buffered;
    char scrap[16 * 1024];
    while (left > 0 && !error) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof scrap));
        left -= co_await context.socket.async_read_some(boost::asio::buffer(scrap, want),
                                                        boost::asio::redirect_error(boost::asio::use_awaitable, error));
    }
    co_return error;
}

std::string_view refusal_reason(BodyPool::Refusal why) {
    return why == BodyPool::Refusal::UserShareFull ? "user share" : "pool";
}

}  // namespace

boost::asio::awaitable<ReadOutcome> read_request(ReadContext context) {
    boost::system::error_code error;
    Parser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    co_await beast_http::async_read_header(context.socket, context.buffer, parser,
                                           boost::asio::redirect_error(boost::asio::use_awaitable, error));
    context.deadline.expires_after(context.limits.send_timeout);
    if (error) co_return failed_read(error);
    if (is_unframeable(parser)) co_return Refusal{status::kBadRequest, kBadRequest};

    const auto target = parser.get().target();
    const std::string_view path(target.data(), std::min(target.size(), target.find('?')));
    auto match = context.router.match(parser.get().method(), path);
    if (parser.is_done()) co_return IncomingRequest{{}, parser.release(), std::move(match)};

    // Beast compares a stated Content-Length with the limit only while
    // parsing the head, which was read without one.
    if (parser.content_length().value_or(0) > match.body_limit)
        co_return Refusal{status::kPayloadTooLarge, kBodyTooLarge};
    // A chunked body's size is unknown until its end: it counts as the largest allowed.
    const std::size_t size = parser.chunked() ? match.body_limit : parser.content_length().value_or(0);
    const auto user = parser.get()["x-vorn-user"];
    BodyPool::Refusal why = BodyPool::Refusal::None;
    auto reservation = context.bodies.reserve(std::string_view(user.data(), user.size()), size, &why);
    if (!reservation) {
        // One per I/O thread; an upload burst refuses many at once.
        thread_local RepeatedWarning refused("Request body refused: memory for bodies is taken");
        refused.warn("reason=" + std::string(refusal_reason(why)) + " bytes=" + std::to_string(size) +
                     " held=" + std::to_string(context.bodies.held()) +
                     " user=" + text::log_value(std::string_view(user.data(), user.size())));
        // A client that waits for 100 Continue has sent nothing yet, and is told at once.
        if (expects_continue(parser.get())) co_return Refusal{status::kServiceUnavailable, kBusy};
        context.deadline.expires_after(context.limits.body_timeout);
        error = co_await discard_body(context, parser, match.body_limit);
        context.deadline.expires_after(context.limits.send_timeout);
        if (error) co_return failed_read(error);
        co_return Refusal{status::kServiceUnavailable, kBusy, parser.get().keep_alive()};
    }
    if (expects_continue(parser.get())) {
        // The client waits for this before it sends the body.
        co_await boost::asio::async_write(context.socket, boost::asio::buffer(kContinue.data(), kContinue.size()),
                                          boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error) co_return ConnectionEnded{};
    }
    parser.body_limit(match.body_limit);
    const auto head_fields = static_cast<std::size_t>(std::distance(parser.get().begin(), parser.get().end()));
    context.deadline.expires_after(context.limits.body_timeout);
    co_await beast_http::async_read(context.socket, context.buffer, parser,
                                    boost::asio::redirect_error(boost::asio::use_awaitable, error));
    context.deadline.expires_after(context.limits.send_timeout);
    if (error == beast_http::error::body_limit) co_return Refusal{status::kPayloadTooLarge, kBodyTooLarge};
    // A client gone mid-body gets nothing: no handler runs for half a request.
    if (error) co_return failed_read(error);
    if (parser.chunked()) drop_trailer_fields(parser.get(), head_fields);
    co_return IncomingRequest{std::move(*reservation), parser.release(), std::move(match)};
}

}  // namespace vorn::http
