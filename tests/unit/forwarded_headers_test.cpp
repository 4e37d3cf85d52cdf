/*
 * Checks how a prefix header turns into a base path, and that the health and discovery documents
 * come out as exact text.
 */
#include "routes/forwarded_headers.hpp"
#include "routes/discovery.hpp"

#include <gtest/gtest.h>

namespace {

using vorn::routes::base_path_from_prefix;

TEST(BasePath, FollowsThePrefixRules) {
    // Trailing slashes all go, but leading ones stay: "//x//" gives "//x". A value without a
    // leading slash, or with 0x7F or a non-ASCII byte, gives the same empty path as a missing
    // header; a tab is let through.
    const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
        {std::nullopt, ""},    {"/", ""},         {"/chat", "/chat"}, {"/chat/", "/chat"},
        {"/chat///", "/chat"}, {"/a/b/", "/a/b"}, {"//x//", "//x"},   {"chat/", ""},
        {"/caf\xC3\xA9", ""},  {"/a\x7F", ""},    {"/a\tb", "/a\tb"}, {"", ""},
    };
    for (const auto& [header, expected] : cases) {
        SCOPED_TRACE(header.value_or("<missing>"));
        EXPECT_EQ(base_path_from_prefix(header), expected);
    }
}

TEST(Discovery, DocumentsAreCompactAndSorted) {
    EXPECT_EQ(vorn::routes::health_document(0),
              R"({"active_ws_connections":0,"service":"vorn_assistance","status":"ok","version":"0.5.0"})");
    EXPECT_EQ(
        vorn::routes::discovery_document("/vorn_assistance/ui"),
        R"({"base_path":"/vorn_assistance/ui","description":"Web-based administration interface for Vorn Assistance","name":"vorn_assistance","protocol":"ui","socket":"ui","title":"Vorn Assistance Admin Dashboard","version":"0.5.0"})");
    // Compares just the first 21 characters, which reach past the escaped quote.
    EXPECT_EQ(vorn::routes::discovery_document("/a\"b").substr(0, 21), R"({"base_path":"/a\"b",)");
}

}  // namespace
