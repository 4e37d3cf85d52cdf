/*
 * Answers two lookups by binary search: a path to the bytes of an embedded file, and a path's
 * extension to a media type. Both depend on sorted tables; the media table's order is checked here
 * at compile time, while the embedded table has to arrive sorted by path. The lookups share no
 * state, and a miss is an ordinary answer: no asset, or the octet-stream type.
 */
#include "assets.hpp"

#include "embedded_files.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace vorn {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

struct MediaType {
    std::string_view extension;  // lower case
    std::string_view type;
};

// The first registered type of each extension a web page is likely to serve,
// sorted by extension.
constexpr std::array kMediaTypes = std::to_array<MediaType>({
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"eot", "application/vnd.ms-fontobject"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"ogg", "audio/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},
    {"xml", "text/xml"},
    {"zip", "application/zip"},
});
// media_type_for() searches by halves, so a misplaced entry could hide itself or others; here it
// stops the build instead.
static_assert(std::ranges::is_sorted(kMediaTypes, {}, &MediaType::extension));

// No registered extension is longer than this; longer ones need no lowering.
constexpr std::size_t kLongestExtension = 16;

}  // namespace

std::optional<StaticAsset> StaticAssets::get(std::string_view path) {
    // The one normalisation: a backslash separates like a slash. Paths without
    // one (nearly all) are compared as they are.
    std::string normalised;
    if (path.find('\\') != std::string_view::npos) {
        normalised.assign(path);
        std::ranges::replace(normalised, '\\', '/');
        // From here `path` views the local string, which is why that string is declared outside
        // this block: it has to live through the search.
        path = normalised;
    }
    const auto files = embedded::static_files();
    const auto it = std::ranges::lower_bound(files, path, {}, &embedded::EmbeddedFile::path);
    // The search yields the first entry not less than `path`, so a missing path lands on a
    // neighbour or the end; only equality makes it a hit.
    if (it == files.end() || it->path != path) return std::nullopt;
    return StaticAsset{it->path, it->bytes()};
}

std::string_view file_extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // Only the last component counts: "a.tar.gz" gives "gz", while "v1.2/readme" and ".profile"
    // give nothing. A trailing dot, as in "name.", passes this test and yields an empty extension
    // below.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string_view media_type_for(std::string_view path) {
    const std::string_view extension = file_extension(path);
    // The length test also keeps the copy below inside its 16-byte buffer.
    if (extension.empty() || extension.size() > kLongestExtension) return kOctetStream;
    std::array<char, kLongestExtension> buffer{};
    // Lowers ASCII letters only, whatever the locale, so "PNG" finds "png" and other bytes pass
    // unchanged.
    std::ranges::transform(extension, buffer.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string_view lower(buffer.data(), extension.size());
    const auto it = std::ranges::lower_bound(kMediaTypes, lower, {}, &MediaType::extension);
    return it != kMediaTypes.end() && it->extension == lower ? it->type : kOctetStream;
}

}  // namespace vorn
