#include "routes/pages.hpp"

#include "base/text.hpp"
#include "http/status.hpp"
#include "page_script_hashes.hpp"
#include "routes/dist.hpp"
#include "routes/forwarded_headers.hpp"
#include "routes/page_policy.hpp"
#include "routes/rpc_proxy.hpp"
#include "templates.hpp"

namespace vorn::routes {

namespace {

constexpr std::string_view kRenderErrorPrefix = "Template rendering error: ";
constexpr std::string_view kNoSuchCanvas = "no such canvas";

constexpr std::string_view kPolicyHeader = "Content-Security-Policy";

// One handler per page record type: the prebuilt index when --dist is set
// (whose scripts are the operator's, so it gets no policy of ours), else the
// template with the request's base path and its RPC path, under its policy.
template <typename PageTemplate> http::Handler page_handler(std::shared_ptr<AppState> state, std::string_view name) {
    auto policy =
        std::make_shared<const std::string>(page_policy(embedded::page_script_hashes(name), state->frame_ancestors));
    return [state, policy](http::RequestContext& context) -> boost::asio::awaitable<http::Response> {
        if (state->dist) co_return co_await serve_dist_index(*state);
        const std::string base = base_path(context);
        try {
            auto response = http::make_response(http::status::kOk, render(PageTemplate{base, rpc_path_from_base(base)}),
                                                http::kTextHtml);
            response.headers.set(kPolicyHeader, *policy);
            co_return response;
        } catch (const std::exception& error) {
            co_return http::text_response(http::status::kInternalServerError,
                                          std::string(kRenderErrorPrefix) + error.what());
        }
    };
}

}  // namespace

http::Handler chat_page(std::shared_ptr<AppState> state) {
    return page_handler<ChatTemplate>(std::move(state), "chat");
}
http::Handler editor_page(std::shared_ptr<AppState> state) {
    return page_handler<EditorTemplate>(std::move(state), "editor");
}
http::Handler dashboard_page(std::shared_ptr<AppState> state) {
    return page_handler<DashboardTemplate>(std::move(state), "dashboard");
}

// A canvas id that is no number names no page: 404, where the router's
// {id:u64} would answer 400 for a malformed request.
http::Handler canvas_page(std::shared_ptr<AppState> state) {
    return [page = page_handler<CanvasTemplate>(std::move(state), "canvas")](
               http::RequestContext& context) -> boost::asio::awaitable<http::Response> {
        const std::string* id = context.param("id");
        if (!id || !text::parse_u64(*id))
            co_return http::text_response(http::status::kNotFound, std::string(kNoSuchCanvas));
        co_return co_await page(context);
    };
}

}  // namespace vorn::routes
