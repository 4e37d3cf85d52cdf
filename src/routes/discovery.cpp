#include "routes/discovery.hpp"

#include "version.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace vorn::routes {

namespace {
constexpr std::string_view kServiceName = "vorn_assistance";
constexpr std::string_view kDescription = "Web-based administration interface for Vorn Assistance";
constexpr std::string_view kTitle = "Vorn Assistance Admin Dashboard";

// A JSON string literal with standard escaping.
std::string quoted(std::string_view text) {
    return boost::json::serialize(boost::json::string(text));
}
}  // namespace

// Both documents are written by hand, members in ascending order of name.
std::string health_document(std::uint64_t active_ws_connections) {
    std::string out = "{\"active_ws_connections\":" + std::to_string(active_ws_connections);
    out += ",\"service\":" + quoted(kServiceName);
    out += ",\"status\":\"ok\",\"version\":" + quoted(kVersion) + "}";
    return out;
}

std::string discovery_document(std::string_view base_path) {
    std::string out = "{\"base_path\":" + quoted(base_path);
    out += ",\"description\":" + quoted(kDescription);
    out += ",\"name\":" + quoted(kServiceName);
    out += ",\"protocol\":\"ui\",\"socket\":\"ui\",\"title\":" + quoted(kTitle);
    out += ",\"version\":" + quoted(kVersion) + "}";
    return out;
}

http::Handler health(std::shared_ptr<AppState> state) {
    return [state](http::RequestContext&) -> boost::asio::awaitable<http::Response> {
        co_return http::json_response(health_document(state->active_ws_connections.load(std::memory_order_relaxed)));
    };
}

http::Handler vornservice_discovery() {
    return [](http::RequestContext& context) -> boost::asio::awaitable<http::Response> {
        co_return http::json_response(discovery_document(context.base_path.value));
    };
}

}  // namespace vorn::routes
