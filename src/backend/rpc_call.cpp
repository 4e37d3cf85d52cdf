/*
 * Makes one JSON-RPC call: serializes the request, sends it through backend_exchange and parses
 * the reply's text down to its "result". A failure at any step ends the coroutine with nothing, so
 * the caller cannot tell a dead backend from an error reply. The HTTP status is not consulted.
 */
#include "backend/rpc_call.hpp"

#include "backend/reply.hpp"
#include "backend/socket_client.hpp"
#include "json_text.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

namespace vorn::backend {

namespace json = boost::json;

std::string rpc_request_body(std::string_view method, const json::value& params) {
    return json_text::sorted(json::object{{"id", 1}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

boost::asio::awaitable<std::optional<json::value>> rpc_call(std::string method, json::value params,
                                                            std::optional<std::string> user, net::UnixSocket* client) {
    // Kept as a local because the exchange receives a view of it; the coroutine frame holds the
    // string alive across the co_await.
    const std::string body = rpc_request_body(method, params);
    auto exchange =
        co_await backend_exchange(rpc_request_head(body.size(), BackendIdentity{.user = std::move(user)}), body, client);
    auto* reply = std::get_if<BackendReply>(&exchange);
    if (reply == nullptr || reply->read_error) co_return std::nullopt;

    auto text = reply_body_text(std::move(reply->bytes));
    if (!text) co_return std::nullopt;
    boost::system::error_code error;
    json::value parsed = json::parse(*text, error);
    if (error) co_return std::nullopt;
    const auto* object = parsed.if_object();
    if (object == nullptr) co_return std::nullopt;
    const auto* result = object->if_contains("result");
    if (result == nullptr) co_return std::nullopt;
    co_return *result;
}

}  // namespace vorn::backend
