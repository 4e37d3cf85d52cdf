// /static/{*path}: every embedded file served byte for byte from the running
// service, with its media type, and the lookup's edge cases.
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;

// The tests fetch files under /static/ from one shared service process and compare them with the
// files on disk they were built from. The list made by table() ties each served path to its source
// and media type, and this helper reads the source in binary so that no byte is changed on the
// way. The remaining tests cover what that comparison can't: the sizes of the installed packages,
// odd spellings of a path, and headers or methods that must not alter the reply.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Entry {
    // Relative to /static/ and without a leading slash, since the tests append it to that prefix.
    std::string_view path;
    fs::path source;
    std::string_view type;
};

// Each served path and the file it must equal: the installed npm package's,
// our own static/ file, or the bundle or style sheet made in the build tree.
std::vector<Entry> table() {
    const fs::path root = VORN_SOURCE_DIR;
    const fs::path npm = root / "node_modules";
    const fs::path own = root / "static";
    // The generated files are looked for beside the tested binary, so they come from the same
    // build tree as the service.
    const fs::path generated = fs::path(VORN_UI_BINARY).parent_path() / "generated";
    return {
        {"css/bootstrap-icons.min.css", npm / "bootstrap-icons/font/bootstrap-icons.min.css", "text/css"},
        {"css/bootstrap.min.css", npm / "bootstrap/dist/css/bootstrap.min.css", "text/css"},
        {"css/chat.css", generated / "styles/css/chat.css", "text/css"},
        {"css/dashboard.css", own / "css/dashboard.css", "text/css"},
        {"css/fonts/bootstrap-icons.woff", npm / "bootstrap-icons/font/fonts/bootstrap-icons.woff",
         "application/font-woff"},
        {"css/fonts/bootstrap-icons.woff2", npm / "bootstrap-icons/font/fonts/bootstrap-icons.woff2", "font/woff2"},
        {"css/github-dark.min.css", npm / "@highlightjs/cdn-assets/styles/github-dark.min.css", "text/css"},
        {"css/github.min.css", npm / "@highlightjs/cdn-assets/styles/github.min.css", "text/css"},
        {"css/markdown.css", own / "css/markdown.css", "text/css"},
        {"css/unpoly.min.css", npm / "unpoly/unpoly.min.css", "text/css"},
        {"favicon.svg", own / "favicon.svg", "image/svg+xml"},
        {"js/bootstrap.bundle.min.js", npm / "bootstrap/dist/js/bootstrap.bundle.min.js", "text/javascript"},
        {"js/canvas.js", generated / "bundles/js/canvas.js", "text/javascript"},
        {"js/chat-app.js", generated / "bundles/js/chat-app.js", "text/javascript"},
        {"js/connection-status.js", generated / "bundles/js/connection-status.js", "text/javascript"},
        {"js/dashboard.js", generated / "bundles/js/dashboard.js", "text/javascript"},
        {"js/highlight.min.js", npm / "@highlightjs/cdn-assets/highlight.min.js", "text/javascript"},
        {"js/marked.min.js", npm / "marked/marked.min.js", "text/javascript"},
        {"js/mermaid.min.js", npm / "mermaid/dist/mermaid.min.js", "text/javascript"},
        {"js/purify.min.js", npm / "dompurify/dist/purify.min.js", "text/javascript"},
        {"js/unpoly.min.js", npm / "unpoly/unpoly.min.js", "text/javascript"},
        {"js/vendor/collab-editor.min.js", generated / "bundles/js/vendor/collab-editor.min.js", "text/javascript"},
        {"js/vendor/livekit-client.min.js", npm / "livekit-client/dist/livekit-client.umd.js", "text/javascript"},
    };
}

// The process is shared by the suite, which works because the tests only send requests and change
// nothing in it.
class StaticFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new ServiceProcess(); }
    static void TearDownTestSuite() { delete service_; }
    static HttpReply get(std::string_view target, const std::vector<std::string>& headers = {}) {
        return http_get(service_->ui_socket(), target, headers);
    }
    static ServiceProcess* service_;
};
ServiceProcess* StaticFiles::service_ = nullptr;

TEST_F(StaticFiles, EveryEntryIsItsSourceByteForByte) {
    for (const auto& entry : table()) {
        SCOPED_TRACE(entry.path);
        const HttpReply reply = get("/static/" + std::string(entry.path));
        EXPECT_EQ(reply.status, 200u);
        // A missing header compares unequal to any text, so this also fails when no type is sent.
        EXPECT_EQ(reply.header("Content-Type"), std::string(entry.type));
        // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both contents on
        // a mismatch, and one of these files has nearly 3 MB.
        EXPECT_TRUE(reply.body == read_file(entry.source)) << "served bytes differ from " << entry.source;
        // Nothing beyond the type and the length.
        for (const char* absent : {"ETag", "Last-Modified", "Cache-Control", "Content-Encoding"})
            EXPECT_FALSE(reply.header(absent)) << absent;
    }
}

// A different package release in node_modules would still pass the byte comparison, as both sides
// would change together; the fixed sizes catch it. When a package is updated, its number here has
// to follow.
TEST_F(StaticFiles, ThePublishedFilesHaveTheirReleaseSizes) {
    const std::map<std::string, std::size_t> sizes = {
        {"css/bootstrap-icons.min.css", 87008},
        {"css/bootstrap.min.css", 232803},
        {"css/fonts/bootstrap-icons.woff", 180288},
        {"css/fonts/bootstrap-icons.woff2", 134044},
        {"css/github-dark.min.css", 1315},
        {"css/github.min.css", 1309},
        {"css/unpoly.min.css", 3344},
        {"js/bootstrap.bundle.min.js", 80721},
        {"js/highlight.min.js", 127496},
        {"js/marked.min.js", 39589},
        {"js/mermaid.min.js", 2963890},
        {"js/purify.min.js", 23409},
        {"js/unpoly.min.js", 174718},
        {"js/vendor/livekit-client.min.js", 517900},
    };
    for (const auto& [path, size] : sizes) {
        SCOPED_TRACE(path);
        EXPECT_EQ(get("/static/" + path).body.size(), size);
    }
}

TEST_F(StaticFiles, EditorBundleExposesItsGlobal) {
    const HttpReply reply = get("/static/js/vendor/collab-editor.min.js");
    // Stops here on a failed request, so that an error reply isn't reported as a bundle with a
    // wrong beginning.
    ASSERT_EQ(reply.status, 200u);
    // A top-level var in a classic script becomes a property of the global object, which is how a
    // page reaches the editor by this name.
    EXPECT_TRUE(reply.body.starts_with("var CollabEditor=")) << reply.body.substr(0, 40);
}

TEST_F(StaticFiles, LookupEdgeCases) {
    struct Case {
        std::string target;
        unsigned status;
        std::string same_as;  // served path whose bytes the body must equal; empty: empty body
    };
    // For a style sheet holding fonts/bootstrap-icons.woff2?abc" the result is ?abc: the start
    // lies just behind the file name, and the text ends before the next quote or closing bracket.
    // Reading it from the installed sheet keeps the test on the URL that browsers really request.
    const std::string font_query = [] {
        // The version query the icon style sheet appends to its font URLs.
        const std::string css =
            read_file(fs::path(VORN_SOURCE_DIR) / "node_modules/bootstrap-icons/font/bootstrap-icons.min.css");
        const std::size_t at = css.find("fonts/bootstrap-icons.woff2?");
        // ASSERT_NE can't be used in a lambda that returns a value, so a miss is only recorded
        // here and the check after the lambda ends the test.
        EXPECT_NE(at, std::string::npos);
        const std::size_t start = at + std::string_view("fonts/bootstrap-icons.woff2").size();
        return css.substr(start, css.find_first_of("\")", start) - start);
    }();
    ASSERT_TRUE(font_query.starts_with("?") && font_query.size() > 1) << font_query;
    // An encoded backslash counts as a separator, but nothing else is normalised: letter case, a
    // doubled slash, a trailing slash and dot segments all miss, even where the path would resolve
    // to an existing file such as css/chat.css.
    const Case cases[] = {
        {"/static/css%5Cchat.css", 200, "css/chat.css"},
        {"/static/css%5cchat.css", 200, "css/chat.css"},
        {"/static/css/fonts/bootstrap-icons.woff2" + font_query, 200, "css/fonts/bootstrap-icons.woff2"},
        {"/static/js/vendor/.gitignore", 404, ""},  // source-tree dot files are not served
        {"/static/CSS/chat.css", 404, ""},
        {"/static//css/chat.css", 404, ""},
        {"/static/js/huddle.js", 200, "js/huddle.js"},
        {"/static/css/../css/chat.css", 404, ""},
        {"/static/css%2F..%2Fcss%2Fchat.css", 404, ""},
        {"/static/./css/chat.css", 404, ""},
        {"/static/css/chat.css/", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpReply reply = get(c.target);
        EXPECT_EQ(reply.status, c.status);
        if (c.same_as.empty()) {
            // A miss below /static/ has neither body nor type, unlike an unknown route, which
            // answers with a line of plain text.
            EXPECT_EQ(reply.body, "");
            EXPECT_FALSE(reply.header("Content-Type"));
        } else {
            EXPECT_EQ(reply.body, get("/static/" + c.same_as).body);
        }
    }
}

// The media type is found after the query is cut off and the backslashes are read as separators,
// so neither hides the file extension.
TEST_F(StaticFiles, FontTypesFollowTheRequestedName) {
    EXPECT_EQ(get("/static/css/fonts/bootstrap-icons.woff2?v=1").header("Content-Type"), "font/woff2");
    EXPECT_EQ(get("/static/css%5Cfonts%5Cbootstrap-icons.woff").header("Content-Type"), "application/font-woff");
}

TEST_F(StaticFiles, ConditionalAndRangeHeadersAreIgnored) {
    const std::string full = get("/static/css/chat.css").body;
    // A server that honoured these would answer 304 to the first two, as the star matches any
    // version and the date lies far ahead, and 206 with 10 bytes to the third.
    for (const char* header :
         {"If-None-Match: *", "If-Modified-Since: Thu, 01 Jan 2099 00:00:00 GMT", "Range: bytes=0-9"}) {
        SCOPED_TRACE(header);
        const HttpReply reply = get("/static/css/chat.css", {header});
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, full);
    }
}

TEST_F(StaticFiles, HeadGivesTheHeadersOfGetWithoutBody) {
    const HttpReply reply = http_request(service_->ui_socket(), "HEAD", "/static/js/mermaid.min.js");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("Content-Type"), "text/javascript");
    // Equals the size listed for this file above, so the length is that of the full file although
    // no body is sent.
    EXPECT_EQ(reply.header("Content-Length"), "2963890");
    EXPECT_EQ(reply.body, "");
}

TEST_F(StaticFiles, BadPathsAndMethods) {
    // %FF does not decode to valid UTF-8, so the request is refused as bad before a lookup could
    // report the file as missing.
    const HttpReply undecodable = get("/static/%FF.css");
    EXPECT_EQ(undecodable.status, 400u);
    EXPECT_EQ(undecodable.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(undecodable.body.empty());

    const HttpReply wrong_method = http_request(service_->ui_socket(), "DELETE", "/static/css/chat.css");
    EXPECT_EQ(wrong_method.status, 405u);
    EXPECT_EQ(wrong_method.header("Allow"), "GET,HEAD");
}

}  // namespace
