#include "routes/attachment_proxy.hpp"

#include "base/text.hpp"
#include "http/status.hpp"
#include "routes/backend_relay.hpp"
#include "routes/forwarded_headers.hpp"

#include <array>

namespace vorn::routes {

namespace {

constexpr std::string_view kInvalidResponse = "Invalid response";
// The backend's headers that reach the browser; all others are dropped.
constexpr std::array<std::string_view, 5> kKeptHeaders = {"content-type", "content-length", "etag",
                                                          "content-disposition", "x-content-type-options"};
// In place of the backend's caching policy, on every answer: a browser
// profile shared by several people must never hand one of them a file the
// backend now refuses them (removed from the channel, deleted, another user).
constexpr std::string_view kNeverStored = "private, no-store";

http::Response never_stored(http::Response response) {
    response.headers.set(boost::beast::http::field::cache_control, kNeverStored);
    return response;
}

// Names match without regard to case, so "ETag" passes as "etag".
bool is_kept(std::string_view name) {
    for (std::string_view kept : kKeptHeaders)
        if (boost::beast::iequals(name, kept)) return true;
    return false;
}

}  // namespace

http::Handler attachment_proxy(std::shared_ptr<AppState> state) {
    return [state](http::RequestContext& context) -> boost::asio::awaitable<http::Response> {
        // The router has already refused ids that are not unsigned 64-bit numbers.
        const auto id = text::parse_u64(*context.param("id"));
        auto head = backend::attachment_request_head(*id, identity_from_request(context),
                                                     acceptable_header(context, "if-none-match"));
        auto relayed = co_await relay_to_backend(state->backend, std::move(head), {}, context.client, kInvalidResponse);
        auto* reply = std::get_if<backend::BackendReply>(&relayed);
        if (!reply) co_return never_stored(std::move(std::get<http::Response>(relayed)));

        http::Response response;
        response.status = reply->status;
        for (const auto& [name, value] : reply->headers) {
            if (!is_kept(name)) continue;
            if (!text::is_field_value_text(value))
                co_return never_stored(http::make_response(http::status::kBadGateway, {}));
            response.headers.insert(name, value);
        }
        response.body = std::move(reply->body);
        co_return never_stored(std::move(response));
    };
}

}  // namespace vorn::routes
