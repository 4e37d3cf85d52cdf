/*
 * Stores the request's base path and user in its context, then awaits the next handler, which can
 * therefore rely on both.
 */
#include "routes/request_context.hpp"

namespace vorn::routes {

bool is_acceptable_header_text(std::string_view value) {
    // Unsigned, so that bytes from 0x80 up compare as greater than 0x7E and are refused; tab is
    // the one control character let through.
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

std::string base_path_from_prefix(std::optional<std::string_view> header_value) {
    if (!header_value || !is_acceptable_header_text(*header_value)) return {};
    std::string_view prefix = *header_value;
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    if (prefix.empty() || prefix.front() != '/') return {};
    return std::string(prefix);
}

boost::asio::awaitable<http::Response> base_path_middleware(http::RequestContext& context, const http::Handler& next) {
    context.base_path.value = base_path_from_prefix(context.header("x-forwarded-prefix"));
    // An absent or refused value clears the user, so nothing set earlier survives.
    auto user = context.header("x-vorn-user");
    if (user && is_acceptable_header_text(*user))
        context.vorn_user.value = std::string(*user);
    else
        context.vorn_user.value.reset();
    co_return co_await next(context);
}

}  // namespace vorn::routes
