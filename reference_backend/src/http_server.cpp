/*
 * Serves HTTP over a Unix socket, one coroutine per connection. Each accepted socket goes to
 * serve, which reads a single request under a time and size limit, has route choose the answer,
 * writes it and closes the socket. route passes calls and attachment requests to the Backend and
 * publishes the events of a call to the EventHub before the reply is written. Replies travel as
 * plain Reply values, so routing does no socket work of its own.
 */
#include "http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include <string>

namespace vb {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using stream = asio::local::stream_protocol;

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(60);
constexpr const char* kJson = "application/json";

std::optional<std::string> header(const http::request<http::string_body>& req, std::string_view name) {
    auto it = req.find(name);
    if (it == req.end()) return std::nullopt;
    return std::string(it->value());
}

// The id is null because these errors arise before a JSON-RPC request has been parsed.
std::string rpc_error_body(int code, const std::string& msg) {
    return json::serialize(
        json::object{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", json::object{{"code", code}, {"message", msg}}}});
}

asio::awaitable<void> write_reply(stream::socket& sock, unsigned status,
                                  const std::vector<std::pair<std::string, std::string>>& headers, std::string body,
                                  bool head_only = false) {
    // 11 is Beast's notation for HTTP/1.1.
    http::response<http::string_body> res{static_cast<http::status>(status), 11};
    res.set(http::field::server, "vorn_assistance_server");
    for (const auto& [k, v] : headers) res.insert(k, v);
    res.keep_alive(false);
    // Measured before the body is moved or left out, so a HEAD reply still states the length that
    // GET would send. 204 and 304 have no body and get no Content-Length.
    std::size_t length = body.size();
    if (status != 304 && status != 204) res.content_length(length);
    if (!head_only) res.body() = std::move(body);
    http::response_serializer<http::string_body> sr{res};
    // A full write would send the body as well; writing only the header ends the message after the
    // blank line.
    if (head_only) {
        co_await http::async_write_header(sock, sr, asio::use_awaitable);
    } else {
        co_await http::async_write(sock, sr, asio::use_awaitable);
    }
}

struct Reply {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool head_only = false;
};

Reply json_reply(unsigned status, std::string body) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", kJson);
    r.body = std::move(body);
    return r;
}

Reply text_reply(unsigned status, std::string body) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(body);
    return r;
}

// Everything after the request has been read: route and answer.
Reply route(http::request<http::string_body>& req, Backend& backend, EventHub& hub) {
    std::string target(req.target());
    // Routes compare the path alone, so "/rpc?x=1" is handled as "/rpc".
    if (auto q = target.find('?'); q != std::string::npos) target.resize(q);
    Identity ident{header(req, "X-Vorn-User"), header(req, "X-Vorn-Context"), header(req, "X-Vorn-Claims"),
                   header(req, "X-Proxy-Auth-Method")};
    // An empty header means no user. Left set, it would count as an identity, and
    // Dispatcher::handle would look up the empty name and find it unknown.
    if (ident.user && ident.user->empty()) ident.user.reset();
    bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    Reply r;
    if (target == "/rpc") {
        if (req.method() != http::verb::post) {
            r = json_reply(405, rpc_error_body(kInvalidRequest, "use POST"));
            r.headers.emplace_back("Allow", "POST");
            return r;
        }
        std::vector<Event> events;
        // JSON-RPC errors are also sent with status 200; the error sits in the body.
        r = json_reply(200, backend.rpc(req.body(), ident, events));
        for (const auto& e : events) hub.publish(e);
    } else if (target.rfind("/api/attachment/", 0) == 0 && get) {
        // 16 is the length of "/api/attachment/", so "/api/attachment/ab" passes on "ab".
        auto a = backend.attachment(target.substr(16), ident, header(req, "If-None-Match"));
        r.status = a.status;
        r.headers = std::move(a.headers);
        r.body = std::move(a.body);
    } else if (target == "/openrpc.json" && get) {
        r = json_reply(200, backend.openrpc());
    } else if (target == "/health" && get) {
        r = json_reply(200, "{\"status\":\"ok\"}");
    } else {
        // A known path asked for with the wrong method ends here too, except /rpc, which answers
        // 405 above.
        r = text_reply(404, "not found\n");
    }
    r.head_only = req.method() == http::verb::head;
    return r;
}

asio::awaitable<void> serve(stream::socket sock, Backend& backend, EventHub& hub) {
    try {
        asio::steady_timer timer(sock.get_executor());
        // Bounds the read only. When 60 seconds pass, closing the socket makes the pending read
        // fail, and the coroutine ends without a reply; once the read is done the timer is
        // cancelled, so a slow method is not cut off.
        timer.expires_after(kReadTimeout);
        timer.async_wait([&sock](boost::system::error_code ec) {
            if (!ec) {
                boost::system::error_code ignored;
                sock.close(ignored);
            }
        });
        boost::beast::flat_buffer buffer;
        buffer.reserve(64 * 1024);
        http::request_parser<http::string_body> parser;
        // 34 MiB is 35651584 bytes. A larger body stops the read with body_limit, which is
        // answered with 413 below.
        parser.body_limit(kMaxBodyBytes);
        parser.header_limit(64 * 1024);
        // as_tuple returns the error code instead of throwing it, so that an oversized body, a
        // departed client and malformed HTTP can be told apart.
        auto [ec, n] = co_await http::async_read(sock, buffer, parser, asio::as_tuple(asio::use_awaitable));
        timer.cancel();
        Reply reply;
        if (ec == http::error::body_limit) {
            reply = json_reply(413, rpc_error_body(kInvalidRequest,
                                                   "request body exceeds " + std::to_string(kMaxBodyBytes) + " bytes"));
        } else if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
                   ec == asio::error::bad_descriptor || ec == asio::error::connection_reset || !sock.is_open()) {
            co_return;  // the client went away
        } else if (ec) {
            reply = text_reply(400, "bad request: " + ec.message() + "\n");
        } else {
            auto req = parser.release();
            reply = route(req, backend, hub);
        }
        co_await write_reply(sock, reply.status, reply.headers, std::move(reply.body), reply.head_only);
    } catch (const std::exception& e) {
        // Exceptions from route and from writing the reply land here; the connection is then
        // closed without another answer.
        spdlog::debug("rpc.sock connection ended: {}", e.what());
    }
    boost::system::error_code ignored;
    // The overloads taking an error code are used because the peer may already be gone, which must
    // not throw outside the try block.
    sock.shutdown(stream::socket::shutdown_both, ignored);
    sock.close(ignored);
}

}  // namespace

// The socket is bound here, but connections are taken only after start(). The backend and the hub
// are kept by reference and passed on to every connection, so both have to outlive them.
RpcServer::RpcServer(asio::any_io_executor ex, const std::string& path, Backend& backend, EventHub& hub)
    : acceptor_(bind_unix_socket(ex, path)), backend_(backend), hub_(hub) {}

void RpcServer::start() { accept(); }

void RpcServer::accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, stream::socket sock) {
        // Closing the acceptor aborts the pending accept. The handler then returns without
        // touching this, since the server may be in the middle of destruction.
        if (ec == asio::error::operation_aborted) return;
        if (!ec) asio::co_spawn(acceptor_.get_executor(), serve(std::move(sock), backend_, hub_), asio::detached);
        // Each accept handles one connection, so the next has to be asked for here; a failed
        // accept is skipped in the same way.
        accept();
    });
}

}  // namespace vb
