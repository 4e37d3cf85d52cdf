// The built-in table of served browser files and the media types they go out with.
#pragma once

#include <optional>
#include <string_view>

namespace vorn {

struct StaticAsset {
    std::string_view path;
    std::string_view bytes;  // alive for the whole process: send without copying
};

struct StaticAssets {
    // The entry whose path equals `path` once every "\" is read as "/";
    // nothing else is normalised (no "." or ".." handling, no case folding).
    static std::optional<StaticAsset> get(std::string_view path);
};

// Text after the last "." of the last "/"-separated component; empty when
// there is none or the component's only dot is its first character.
std::string_view file_extension(std::string_view path);

// The first media type registered for the path's extension (letter case
// ignored), "application/octet-stream" for none or an unknown one.
std::string_view media_type_for(std::string_view path);

}  // namespace vorn
