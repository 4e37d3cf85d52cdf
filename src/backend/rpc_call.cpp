/*
 * Makes one JSON-RPC call to the backend and sorts each outcome into a result or an RpcFailure.
 * rpc_call() builds the body and awaits the exchange; failure_of() then translates an exchange
 * that failed, and result_of() judges a reply that arrived. The body is judged before the HTTP
 * status, which matters only when the body is unusable.
 */
#include "backend/rpc_call.hpp"

#include "backend/socket_client.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace vorn::backend {

namespace json = boost::json;

namespace {

RpcFailure failure_of(const BackendError& error) {
    using Kind = BackendError::Kind;
    switch (error.kind) {
    case Kind::TimedOut: return {RpcFailure::Kind::TimedOut, {}};
    case Kind::TooLarge:
    case Kind::BadReply: return {RpcFailure::Kind::BadReply, error.message()};
    case Kind::Unavailable:
    case Kind::WriteFailed:
    case Kind::Abandoned: break;
    }
    return {RpcFailure::Kind::Unreachable, error.message()};
}

// The reply's "result", or why it has none. Its HTTP status is not looked at
// while the body carries a result.
RpcResult body_result(const BackendReply& reply) {
    using Kind = RpcFailure::Kind;
    boost::system::error_code error;
    json::value parsed = json::parse(text::lossy_utf8(reply.body), error);
    if (error) return RpcFailure{Kind::BadReply, "not one JSON value"};
    const auto* object = parsed.if_object();
    if (object == nullptr) return RpcFailure{Kind::BadReply, "not a JSON object"};
    // Presence decides, so "result": null is a success, and a reply with both members counts as a
    // result. The value is copied because `parsed` ends with this function.
    if (const auto* result = object->if_contains("result")) return *result;
    if (const auto* rpc_error = object->if_contains("error"))
        return RpcFailure{Kind::BackendError, text::log_value(json::serialize(*rpc_error))};
    return RpcFailure{Kind::BadReply, "no result"};
}

RpcResult result_of(const BackendReply& reply) {
    // The flag marks a body that ended with the failed read, so even valid JSON is not accepted as
    // the answer.
    if (reply.read_error) return RpcFailure{RpcFailure::Kind::BadReply, "read error"};
    auto result = body_result(reply);
    auto* failure = std::get_if<RpcFailure>(&result);
    // A 503 with an HTML page becomes "HTTP 503" rather than a JSON complaint; a 404 with the same
    // page stays BadReply. A 503 carrying a "result" or "error" member keeps that outcome.
    if (failure && failure->kind == RpcFailure::Kind::BadReply && reply.status >= 500 && reply.status <= 599)
        return RpcFailure{RpcFailure::Kind::BackendError, "HTTP " + std::to_string(reply.status)};
    return result;
}

}  // namespace

std::string rpc_request_body(std::string_view method, const json::value& params) {
    // The id can be constant because each exchange carries a single request; the reply's id is not
    // compared.
    return json_text::sorted(json::object{{"id", 1}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::string_view kind_name(RpcFailure::Kind kind) {
    switch (kind) {
    case RpcFailure::Kind::Unreachable: return "unreachable";
    case RpcFailure::Kind::TimedOut: return "timed out";
    case RpcFailure::Kind::BadReply: return "bad reply";
    case RpcFailure::Kind::BackendError: return "backend error";
    }
    return "unknown";
}

// `options` and `client` are not copied, so both must outlive the awaited call; the other
// arguments are held by value.
boost::asio::awaitable<RpcResult> rpc_call(const BackendOptions& options, std::string method, json::value params,
                                           std::optional<std::string> user, net::UnixSocket* client) {
    const std::string body = rpc_request_body(method, params);
    auto exchange = co_await backend_exchange(
        options, rpc_request_head(body.size(), BackendIdentity{.user = std::move(user)}), body, client);
    if (const auto* error = std::get_if<BackendError>(&exchange)) co_return failure_of(*error);
    co_return result_of(std::get<BackendReply>(exchange));
}

}  // namespace vorn::backend
