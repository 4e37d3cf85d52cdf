// The Content-Security-Policy of the built-in pages: scripts only from the
// service itself and the page's own inline scripts by hash, no plugins, no
// <base>, and framing only by the ancestors the operator names.
#pragma once

#include <string>
#include <string_view>

namespace vorn::routes {

// `script_hashes`: the page's inline scripts ("'sha256-…' …");
// `frame_ancestors`: the sources that may frame the page ("'self'", or "'none'").
std::string page_policy(std::string_view script_hashes, std::string_view frame_ancestors);

}  // namespace vorn::routes
