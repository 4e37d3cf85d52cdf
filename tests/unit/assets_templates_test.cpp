// Page rendering: escaping, the insertion points and their counts.
#include "routes/dist.hpp"
#include "templates.hpp"

#include <gtest/gtest.h>

namespace {

// Each search restarts one character past the last hit, so overlapping matches count: "aa" is
// found twice in "aaa". An empty needle would match at every position and once more at the end,
// giving 3 for "ab".
std::size_t count(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

TEST(HtmlEscape, WritesTheFiveCharactersAsNumericReferences) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", ""},
        {"/svc/ui", "/svc/ui"},
        {"\"&'<>", "&#34;&#38;&#39;&#60;&#62;"},
        {"/a\"b&c", "/a&#34;b&#38;c"},
        {"&#34;", "&#38;#34;"},  // already escaped text is escaped again
        {"/caf\xC3\xA9 x", "/caf\xC3\xA9 x"},
    };
    for (const auto& c : cases) {
        // Text already in the string has to survive, since the function appends to its argument
        // rather than replacing it.
        std::string out = "prefix:";
        vorn::append_html_escaped(out, c.in);
        EXPECT_EQ(out, "prefix:" + std::string(c.out));
        // The computed size must agree with the bytes really written. For /a"b&c that is four
        // plain characters plus two references of five bytes each, 14 in all.
        EXPECT_EQ(vorn::html_escaped_size(c.in), c.out.size());
    }
}

// A marker that appears nowhere in the templates, so every occurrence is an insertion.
constexpr std::string_view kBase = "/base<&>";
// Between them the two markers hold all five escaped characters: three here, both quotes in the
// RPC one. An unescaped insertion therefore never matches the escaped form.
constexpr std::string_view kBaseEscaped = "/base&#60;&#38;&#62;";
constexpr std::string_view kRpc = "/rpc'\"";
constexpr std::string_view kRpcEscaped = "/rpc&#39;&#34;";

TEST(PageTemplates, InsertEachValueEscapedAtEveryPoint) {
    struct Case {
        std::string name;
        std::string page;
        // The meta element plus every static file the page refers to, so 12 for chat means 11
        // references. Adding or removing a script or stylesheet in a template changes this number.
        std::size_t base_count;
        std::string_view title;
    };
    const Case cases[] = {
        {"chat", vorn::render(vorn::ChatTemplate{std::string(kBase), std::string(kRpc)}), 12,
         "<title>Vorn Collab</title>"},
        {"editor", vorn::render(vorn::EditorTemplate{std::string(kBase), std::string(kRpc)}), 6,
         "<title>Edit Message — Vorn Collab</title>"},
        {"dashboard", vorn::render(vorn::DashboardTemplate{std::string(kBase), std::string(kRpc)}), 16,
         "<title>Vorn Collab Dashboard</title>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count(c.page, kBaseEscaped), c.base_count);
        // Exactly one occurrence, together with the rpc-path check below, means that the meta
        // element is the only place the page carries the RPC path.
        EXPECT_EQ(count(c.page, kRpcEscaped), 1u);
        EXPECT_EQ(count(c.page, kBase), 0u);
        EXPECT_EQ(count(c.page, "{{"), 0u) << "no placeholder left over";
        EXPECT_NE(c.page.find(c.title), std::string::npos);
        EXPECT_NE(c.page.find("<meta name=\"base-path\" content=\"" + std::string(kBaseEscaped) + "\">"),
                  std::string::npos);
        EXPECT_NE(c.page.find("<meta name=\"rpc-path\" content=\"" + std::string(kRpcEscaped) + "\">"),
                  std::string::npos);
        // Every insertion of the base path is the meta element or a served file.
        EXPECT_EQ(count(c.page, std::string(kBaseEscaped) + "/static/"), c.base_count - 1);
    }
}

TEST(PageTemplates, EmptyValuesLeaveTheTemplateText) {
    // With an empty base the file references start at the site root, as in /static/js/chat-app.js,
    // and the meta element stays in the page with empty content.
    const std::string page = vorn::render(vorn::ChatTemplate{"", "/rpc"});
    EXPECT_NE(page.find("<meta name=\"base-path\" content=\"\">"), std::string::npos);
    EXPECT_NE(page.find("<script src=\"/static/js/chat-app.js\"></script>"), std::string::npos);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(page.ends_with("</html>\n"));
}

// Only a whole piece between slashes that equals ".." is refused, along with a leading slash. So
// "a..b.css" and "..a/b" pass, while "a/../b" fails even though it would resolve to a path still
// inside the directory.
TEST(DistAssetPaths, RefuseParentPiecesAndAbsolutePaths) {
    struct Case {
        std::string_view path;
        bool safe;
    };
    const Case cases[] = {
        {"js/app.js", true},
        {"a..b.css", true},
        {"...", true},
        {".", true},
        {"./x", true},
        {"..a/b", true},
        {"a/..b", true},
        {"a//b", true},
        {"..\\x", true},  // a backslash is an ordinary
                          // character here
        {"..", false},
        {"../x", false},
        {"a/../b", false},
        {"a/..", false},
        {"/etc/passwd", false},
        {"/", false},
        {"a/b/../../..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vorn::routes::is_safe_asset_path(c.path), c.safe);
    }
}

}  // namespace
