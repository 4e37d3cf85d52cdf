// Standard base64 (RFC 4648) with padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vb {

std::string base64_encode(std::string_view in);
// Nothing when the text is not valid base64 (white space is skipped).
std::optional<std::string> base64_decode(std::string_view in);

}  // namespace vb
