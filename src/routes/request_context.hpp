// What the upstream router's headers say about a request: its base path, its
// user (set on every request by the middleware) and the identity relayed to the backend.
#pragma once

#include "backend/socket_client.hpp"
#include "http/message.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorn::routes {

// Strips trailing "/"; the result is empty unless it begins with "/".
std::string base_path_from_prefix(std::optional<std::string_view> header_value);

// The first value of a request header if it is text::is_acceptable_header_text.
std::optional<std::string> acceptable_header(const http::RequestContext& context, std::string_view name);
// X-Vorn-User, X-Vorn-Context, X-Vorn-Claims and X-Proxy-Auth-Method, each if acceptable.
backend::BackendIdentity identity_from_request(const http::RequestContext& context);

// Sets BasePath from X-Forwarded-Prefix and VornUser from X-Vorn-User.
boost::asio::awaitable<http::Response> request_context_middleware(http::RequestContext& context, const http::Handler& next);

}  // namespace vorn::routes
