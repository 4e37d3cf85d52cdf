#include "routes/rpc_proxy.hpp"

#include "base/text.hpp"
#include "http/status.hpp"
#include "routes/backend_relay.hpp"
#include "routes/forwarded_headers.hpp"

namespace vorn::routes {

namespace {

constexpr std::string_view kInvalidResponse = "Invalid response from backend";
// A backend that failed (a 5xx of its own, not a JSON-RPC error) is a failure for the browser too.
constexpr std::string_view kBackendFailed = "Backend failed: HTTP ";

}  // namespace

http::Handler rpc_proxy(std::shared_ptr<AppState> state) {
    return [state](http::RequestContext& context) -> boost::asio::awaitable<http::Response> {
        const std::string& body = context.request.body();
        auto head = backend::rpc_request_head(body.size(), identity_from_request(context));
        auto relayed =
            co_await relay_to_backend(state->backend, std::move(head), body, context.client, kInvalidResponse);
        auto* reply = std::get_if<backend::BackendReply>(&relayed);
        if (!reply) co_return std::move(std::get<http::Response>(relayed));
        if (reply->status >= 500 && reply->status <= 599)
            co_return http::text_response(http::status::kBadGateway,
                                          std::string(kBackendFailed) + std::to_string(reply->status));
        // A JSON-RPC reply is passed on whatever its status. A refusal of the request itself, given
        // before the backend took the body in (a body too large), keeps its status: it is no JSON-RPC answer.
        if (reply->early && reply->status >= 400)
            co_return http::text_response(reply->status, text::lossy_utf8(std::move(reply->body)));
        co_return http::json_response(text::lossy_utf8(std::move(reply->body)));
    };
}

std::string rpc_path_from_base(std::string_view base) {
    if (base.empty()) return "/rpc";
    if (base.ends_with("/ui")) base.remove_suffix(3);
    std::string path(base);
    path += "/rpc/rpc";
    return path;
}

}  // namespace vorn::routes
