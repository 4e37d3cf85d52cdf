// What the upstream router's headers say about a request: its base path and
// the caller's identity relayed to the backend. Each route reads what it
// needs once; nothing is read for the routes that need neither.
#pragma once

#include "backend/socket_client.hpp"
#include "http/message.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorn::routes {

// Strips trailing "/"; the result is empty unless it begins with "/".
std::string base_path_from_prefix(std::optional<std::string_view> header_value);
// The request's base path, from X-Forwarded-Prefix.
std::string base_path(const http::RequestContext& context);

// The first value of a request header if it is text::is_acceptable_header_text.
std::optional<std::string> acceptable_header(const http::RequestContext& context, std::string_view name);
// X-Vorn-User, X-Vorn-Context, X-Vorn-Claims and X-Proxy-Auth-Method, each if acceptable.
backend::BackendIdentity identity_from_request(const http::RequestContext& context);

}  // namespace vorn::routes
