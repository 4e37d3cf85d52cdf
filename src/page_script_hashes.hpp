// The hashes of a built-in page's inline scripts, made at build time from its
// template (tools/page-script-hashes.mjs), as Content-Security-Policy sources.
#pragma once

#include <string_view>

namespace vorn::embedded {

// "'sha256-…' 'sha256-…'" for "chat", "editor", "dashboard" or "canvas"; empty otherwise.
std::string_view page_script_hashes(std::string_view page);

}  // namespace vorn::embedded
