#include "routes/discovery.hpp"

#include "base/json_text.hpp"
#include "routes/forwarded_headers.hpp"
#include "version.hpp"

#include <boost/json/object.hpp>

namespace vorn::routes {

namespace {
constexpr std::string_view kServiceName = "vorn_assistance";
constexpr std::string_view kDescription = "Web-based administration interface for Vorn Assistance";
constexpr std::string_view kTitle = "Vorn Assistance Admin Dashboard";
}  // namespace

std::string health_document(std::uint64_t active_ws_connections) {
    // Asked for by every health check of every router: only the count
    // changes, so the members after it are written once, and the answer is
    // two appends instead of a JSON object built, sorted and written.
    static const std::string after_count = [] {
        const std::string whole = json_text::sorted(boost::json::object{
            {"active_ws_connections", 0},
            {"service", kServiceName},
            {"status", "ok"},
            {"version", kVersion},
        });
        return whole.substr(whole.find(','));
    }();
    constexpr std::string_view kBeforeCount = R"({"active_ws_connections":)";
    std::string document;
    document.reserve(kBeforeCount.size() + 20 + after_count.size());
    document.append(kBeforeCount).append(std::to_string(active_ws_connections)).append(after_count);
    return document;
}

std::string discovery_document(std::string_view base_path) {
    return json_text::sorted(boost::json::object{
        {"base_path", base_path},
        {"description", kDescription},
        {"name", kServiceName},
        {"protocol", "ui"},
        {"socket", "ui"},
        {"title", kTitle},
        {"version", kVersion},
    });
}
http::Handler health(std::shared_ptr<AppState> state) {
    return [state](http::RequestContext&) -> boost::asio::awaitable<http::Response> {
        // Relaxed order is enough: the count is only reported, and no other data is read on the
        // strength of it.
        co_return http::json_response(health_document(state->active_ws_connections.load(std::memory_order_relaxed)));
    };
}

http::Handler vornservice_discovery() {
    return [](http::RequestContext& context) -> boost::asio::awaitable<http::Response> {
        // Worked out per request: an X-Forwarded-Prefix of "/x/" is reported as "/x", a missing
        // one as an empty string.
        co_return http::json_response(discovery_document(base_path(context)));
    };
}

}  // namespace vorn::routes
