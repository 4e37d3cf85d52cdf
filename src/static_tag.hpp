// The tag of the built-in files: the start of the SHA-256 of the binary that
// serves them (what `sha256sum` prints), so it changes with every build. The
// service names it on every built-in file it sends (kStaticTagHeader), and
// the router and the chat's worker keep a file only under the tag it names:
// an old process answering during an upgrade cannot have its files taken
// for the new version's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr std::string_view kStaticTagHeader = "X-Vorn-Static-Tag";
inline constexpr std::size_t kStaticTagLength = 20;

// The tag of one binary file; throws std::runtime_error when it cannot be read.
std::string static_tag_of(const std::filesystem::path& binary);

// The tag of the running binary (/proc/self/exe), made once; empty when the
// binary cannot be read (then no file names a tag, and none is kept).
const std::string& own_static_tag();

}  // namespace vorn
