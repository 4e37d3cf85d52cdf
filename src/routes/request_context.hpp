// Turns the upstream router's headers into BasePath and VornUser for every request.
#pragma once

#include "http/router.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorn::routes {

// Every byte a tab or 0x20..0x7E: the only header text passed on anywhere.
bool is_acceptable_header_text(std::string_view value);
// Strips trailing "/"; the result is empty unless it begins with "/".
std::string base_path_from_prefix(std::optional<std::string_view> header_value);

boost::asio::awaitable<http::Response> base_path_middleware(http::RequestContext& context, const http::Handler& next);

}  // namespace vorn::routes
