/*
 * Reads the upstream router's headers as a mount prefix and a caller identity, treating text that
 * fails the header check as if the header were absent.
 */
#include "routes/forwarded_headers.hpp"

#include "base/text.hpp"

namespace vorn::routes {

std::string base_path_from_prefix(std::optional<std::string_view> header_value) {
    if (!header_value || !text::is_acceptable_header_text(*header_value)) return {};
    std::string_view prefix = *header_value;
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    // Tested after the stripping, so "/x/ui//" gives "/x/ui", while "/" has become empty and
    // "x/ui" lacks the leading slash; both count as no prefix.
    if (prefix.empty() || prefix.front() != '/') return {};
    return std::string(prefix);
}

std::string base_path(const http::RequestContext& context) {
    return base_path_from_prefix(context.header("x-forwarded-prefix"));
}

std::optional<std::string> acceptable_header(const http::RequestContext& context, std::string_view name) {
    auto value = context.header(name);
    if (!value || !text::is_acceptable_header_text(*value)) return std::nullopt;
    return std::string(*value);
}

// Fields are judged separately: one unacceptable header leaves its own field empty and the others
// intact.
backend::BackendIdentity identity_from_request(const http::RequestContext& context) {
    return backend::BackendIdentity{
        .user = acceptable_header(context, "x-vorn-user"),
        .context = acceptable_header(context, "x-vorn-context"),
        .claims = acceptable_header(context, "x-vorn-claims"),
        .auth_method = acceptable_header(context, "x-proxy-auth-method"),
    };
}

}  // namespace vorn::routes
