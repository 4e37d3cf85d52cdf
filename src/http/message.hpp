// Request and response types shared by the HTTP layer and every handler.
#pragma once

#include "http/connection_limit.hpp"
#include "net/unix_socket.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::http {

namespace beast_http = boost::beast::http;

using net::UnixSocket;
using Request = beast_http::request<beast_http::string_body>;
using Fields = beast_http::fields;

// What an accepted upgrade hands to its handler: the connection's socket, the
// upgrade request, any bytes the client sent after it and the connection's
// place under the cap. The handler takes the connection over in one call and
// returns at once; whatever it starts owns the connection (and keeps the
// slot) from then on.
struct UpgradeContext {
    UnixSocket socket;
    Request request;
    boost::beast::flat_buffer buffer;
    ConnectionSlot slot;
};
using UpgradeHandler = std::function<void(UpgradeContext)>;

// Beast's fields declare their move noexcept though it may allocate with an
// allocator that does not propagate; with std::allocator it does not.
struct Response {  // NOLINT(bugprone-exception-escape)
    unsigned status = 200;
    Fields headers;
    // The body: either owned text, or bytes that outlive the process's
    // connections (the embedded files), sent without a copy.
    std::string body;
    std::string_view borrowed_body;
    // Set by a handler that accepts a protocol upgrade: the connection writes
    // nothing itself and hands its socket over.
    UpgradeHandler upgrade;

    std::string_view body_view() const { return borrowed_body.data() ? borrowed_body : std::string_view(body); }
};

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kApplicationJson = "application/json";
inline constexpr std::string_view kTextHtml = "text/html; charset=utf-8";

// A response with a body and an optional Content-Type (none when empty).
Response make_response(unsigned status, std::string body, std::string_view content_type = {});
// A plain-text answer, the form of every fixed failure message.
Response text_response(unsigned status, std::string body);
Response json_response(std::string body);
// No answer at all: the connection hands its socket to `handler`, which
// answers the upgrade itself.
Response hand_over(UpgradeHandler handler);

// One request as handlers see it.
struct RequestContext {
    Request& request;
    std::string_view path;   // the target without its query, still percent-encoded
    std::string_view query;  // text after the first "?", without it
    // Path parameters in pattern order, percent-decoded: "{name}" segments and a "{*rest}" tail.
    std::vector<std::pair<std::string_view, std::string>> params;
    // The connection, idle while the handler runs: only for a backend
    // exchange to notice that the client hung up (backend/socket_client.hpp).
    UnixSocket* client = nullptr;

    // The first value of a header, if present.
    std::optional<std::string_view> header(std::string_view name) const;
    const std::string* param(std::string_view name) const;
};

using Handler = std::function<boost::asio::awaitable<Response>(RequestContext&)>;

}  // namespace vorn::http
