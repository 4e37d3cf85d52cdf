#include "routes/rpc_proxy.hpp"

#include "backend/reply.hpp"
#include "backend/socket_client.hpp"
#include "http/status.hpp"
#include "routes/request_context.hpp"
#include "text.hpp"

namespace vorn::routes {

namespace {

constexpr std::string_view kInvalidResponse = "Invalid response from backend";

}  // namespace

http::Handler rpc_proxy() {
    return [](http::RequestContext& context) -> boost::asio::awaitable<http::Response> {
        const std::string& body = context.request.body();
        auto head = backend::rpc_request_head(body.size(), identity_from_request(context));
        auto exchange = co_await backend::backend_exchange(std::move(head), body, context.client);
        if (const auto* error = std::get_if<backend::BackendError>(&exchange))
            co_return http::text_response(http::status::kBadGateway, error->message());

        // A read error is ignored: whatever arrived is relayed, unless it is
        // shorter than the length the backend stated.
        auto split = backend::split_reply(std::move(std::get<backend::BackendReply>(exchange).bytes));
        if (!split || backend::is_cut_short(split->head, split->body.size()))
            co_return http::text_response(http::status::kBadGateway, std::string(kInvalidResponse));
        co_return http::json_response(text::lossy_utf8(std::move(split->body)));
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
