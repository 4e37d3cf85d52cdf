#include "backend/rpc_call.hpp"

#include "backend/reply.hpp"
#include "backend/socket_client.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

namespace vorn::backend {

namespace {

namespace json = boost::json;

// A copy of the value with every object's members in ascending order of name
// (Boost.JSON objects keep insertion order).
json::value sorted(const json::value& value) {
    if (const auto* object = value.if_object()) {
        std::vector<const json::key_value_pair*> members;
        members.reserve(object->size());
        for (const auto& member : *object) members.push_back(&member);
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
        json::object result;
        result.reserve(members.size());
        for (const auto* member : members) result.emplace(member->key(), sorted(member->value()));
        return result;
    }
    if (const auto* array = value.if_array()) {
        json::array result;
        result.reserve(array->size());
        for (const auto& element : *array) result.push_back(sorted(element));
        return result;
    }
    return value;
}

}  // namespace

std::string rpc_request_body(std::string_view method, const json::value& params) {
    json::object request;
    request.emplace("id", 1);
    request.emplace("jsonrpc", "2.0");
    request.emplace("method", method);
    request.emplace("params", sorted(params));
    return json::serialize(request);
}

boost::asio::awaitable<std::optional<json::value>> rpc_call(std::string method, json::value params,
                                                            std::optional<std::string> user) {
    const std::string body = rpc_request_body(method, params);
    // Named: g++ 12 destroys an aggregate temporary inside a co_await expression twice.
    const BackendIdentity identity{.user = std::move(user)};
    auto exchange = co_await backend_exchange(rpc_request_head(body.size(), identity), body);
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
