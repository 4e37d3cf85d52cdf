// The embedded file table: its entries, their order, and the lookup rule.
#include "assets.hpp"
#include "embedded_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

using vorn::StaticAssets;

// Pins the exact set of files, so adding or removing a served file means changing this list too.
// Order goes by byte value: "css/bootstrap-icons.min.css" comes before "css/bootstrap.min.css"
// because '-' (0x2D) is less than '.' (0x2E), and a name such as ".woff" comes before the longer
// ".woff2".
TEST(StaticAssetsTable, HoldsTheServedFilesInAscendingByteOrder) {
    const std::vector<std::string_view> expected = {
        "css/bootstrap-icons.min.css",
        "css/bootstrap.min.css",
        "css/chat.css",
        "css/dashboard.css",
        "css/fonts/bootstrap-icons.woff",
        "css/fonts/bootstrap-icons.woff2",
        "css/github-dark.min.css",
        "css/github.min.css",
        "css/markdown.css",
        "css/unpoly.min.css",
        "favicon.svg",
        "js/bootstrap.bundle.min.js",
        "js/canvas.js",
        "js/chat-app.js",
        "js/chat-worker.js",
        "js/connection-status.js",
        "js/dashboard.js",
        "js/emoji-data.js",
        "js/highlight.min.js",
        "js/huddle.js",
        "js/markdown-worker.js",
        "js/marked.min.js",
        "js/mermaid.min.js",
        "js/purify.min.js",
        "js/unpoly.min.js",
        "js/vendor/collab-editor.min.js",
        "js/vendor/janus.js",
        "js/vendor/livekit-client.min.js",
    };
    std::vector<std::string_view> paths;
    for (const auto& file : vorn::embedded::static_files()) {
        paths.push_back(file.path);
        // Compares addresses, not contents: the bytes handed out must be the embedded ones
        // themselves, and an equal copy would fail.
        EXPECT_EQ(StaticAssets::get(file.path)->bytes.data(), file.begin) << "served without a copy: " << file.path;
    }
    EXPECT_EQ(paths, expected);
    // Looks for a neighbour pair whose left path is greater than or equal to the right one.
    // Finding none proves strictly ascending order, which also rules out duplicates. It still
    // catches a wrong order when the list above has the same mistake.
    EXPECT_TRUE(std::ranges::adjacent_find(paths, std::ranges::greater_equal{}) == paths.end());
}

TEST(StaticAssetsTable, KnownSizesAndContents) {
    // Only what the pages load: no dot files of the source tree.
    EXPECT_FALSE(StaticAssets::get("js/vendor/.gitignore"));
    // Compared with the file in the source tree at run time, so that package must be installed
    // there; file_size() throws when the file is missing.
    EXPECT_EQ(StaticAssets::get("js/mermaid.min.js")->bytes.size(),
              std::filesystem::file_size(std::filesystem::path(VORN_SOURCE_DIR) /
                                         "node_modules/mermaid/dist/mermaid.min.js"));
    // A fixed size, which has to be updated together with the font.
    EXPECT_EQ(StaticAssets::get("css/fonts/bootstrap-icons.woff2")->bytes.size(), 134044u);
    // Looks for a name inside the script, which shows that the entry holds the expected code
    // without tying the test to a size.
    EXPECT_NE(StaticAssets::get("js/vendor/collab-editor.min.js")->bytes.find("CollabEditor"), std::string_view::npos);
    EXPECT_TRUE(StaticAssets::get("favicon.svg")->bytes.starts_with("<svg"));
    // The media server's browser library, byte for byte as Debian ships it.
    EXPECT_EQ(StaticAssets::get("js/vendor/janus.js")->bytes.size(), std::filesystem::file_size(VORN_JANUS_JS));
    EXPECT_NE(StaticAssets::get("js/huddle.js")->bytes.find("HuddleManager"), std::string_view::npos);
}

// Lookup takes the path literally apart from turning backslashes into slashes: case, doubled
// slashes, dot segments, trailing characters and percent escapes all make it miss.
TEST(StaticAssetsLookup, OnlyBackslashesAreNormalised) {
    struct Case {
        std::string_view path;
        // The path the found entry must report, or nullopt when the lookup must miss. For
        // "css\\chat.css", which holds a single backslash, the entry reports the slash form
        // "css/chat.css".
        std::optional<std::string_view> found;
    };
    // The misses include both ends of the sorted table and cut-off names, where a search that
    // settles for the nearest entry or a shared prefix would wrongly succeed.
    const Case cases[] = {
        {"css/chat.css", "css/chat.css"},
        {"css\\chat.css", "css/chat.css"},
        {"js\\vendor\\livekit-client.min.js", "js/vendor/livekit-client.min.js"},
        {"favicon.svg", "favicon.svg"},
        {"CSS/chat.css", std::nullopt},
        {"/css/chat.css", std::nullopt},
        {"css//chat.css", std::nullopt},
        {"./css/chat.css", std::nullopt},
        {"css/../css/chat.css", std::nullopt},
        {"css/chat.css/", std::nullopt},
        {"css/chat.cs", std::nullopt},  // a proper prefix of an entry
        {"css/chat.css ", std::nullopt},
        {"css%2Fchat.css", std::nullopt},  // no second percent-decoding
        {"js/huddle.js", "js/huddle.js"},
        {"js/huddle.j", std::nullopt},  // a proper prefix of the huddle module
        {"", std::nullopt},
        {"zzz", std::nullopt},  // after the last entry
        {"a", std::nullopt},    // before the first entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto asset = StaticAssets::get(c.path);
        // ASSERT ends the test on a mismatch, so below this line a found asset guarantees that
        // c.found holds a value to dereference.
        ASSERT_EQ(asset.has_value(), c.found.has_value());
        if (asset) {
            EXPECT_EQ(asset->path, *c.found);
        }
    }
}

// The extension is what follows the last dot of the last path component, so "archive.tar.gz" gives
// "gz" and the dot in "a.b/readme" does not count. A name whose only dot comes first, like
// ".gitignore", has no extension, and neither has one that ends in a dot.
TEST(MediaTypes, ByExtensionOfTheLastComponent) {
    struct Case {
        std::string_view path;
        std::string_view extension;
        std::string_view type;
    };
    // "IMAGE.PNG" keeps "PNG" as its extension yet maps to image/png, so case is ignored only when
    // choosing the type. Unknown, overlong and empty extensions fall back to
    // application/octet-stream.
    const Case cases[] = {
        {"css/chat.css", "css", "text/css"},
        {"js/chat-app.js", "js", "text/javascript"},
        {"favicon.svg", "svg", "image/svg+xml"},
        {"css/fonts/bootstrap-icons.woff", "woff", "application/font-woff"},
        {"css/fonts/bootstrap-icons.woff2", "woff2", "font/woff2"},
        {"js/vendor/.gitignore", "", "application/octet-stream"},
        {".hidden.css", "css", "text/css"},  // the first dot is not the only one
        {"a.b/readme", "", "application/octet-stream"},
        {"archive.tar.gz", "gz", "application/gzip"},
        {"trailing.", "", "application/octet-stream"},
        {"IMAGE.PNG", "PNG", "image/png"},
        {"app.wasm", "wasm", "application/wasm"},
        {"index.html", "html", "text/html"},
        {"data.unknownext", "unknownext", "application/octet-stream"},
        {"x.averyveryverylongextension", "averyveryverylongextension", "application/octet-stream"},
        {"css\\chat.css", "css", "text/css"},
        {"", "", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // Names the failing path in the output, since the checks in this loop share the same
        // lines.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vorn::file_extension(c.path), c.extension);
        EXPECT_EQ(vorn::media_type_for(c.path), c.type);
    }
}

}  // namespace
