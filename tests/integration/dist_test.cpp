// --dist: a prebuilt page directory answers every page route and unmatched
// path; /assets/ reads files under <dist>/assets and nothing outside it.
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;

// Runs the service against a small page directory and checks which file, status and type each path
// gets. DistMode writes the files first and starts the service on them afterwards; tests then
// change the directory while it runs and request again, so they also show that files are read per
// request. Refusals are checked twice where the reply alone says too little: by the reply and by
// the reason on the service's stdout. Tests that need other options, or no directory, start their
// own service.
constexpr std::string_view kIndex = "<!doctype html><title>prebuilt \xC3\xA9</title><div id=root></div>\n";
// Lies beside index.html, one level above assets, where a path that climbs out of assets would
// find it.
constexpr std::string_view kSecret = "outside the assets directory";

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
// is closed at the end of the statement and the bytes are in place before the next request.
void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class DistMode : public ::testing::Test {
protected:
    void SetUp() override {
        write(dir_.path() / "index.html", kIndex);
        write(dir_.path() / "secret.txt", kSecret);
        write(dir_.path() / "assets/js/app.js", "console.log(1);\n");
        // Two dots inside a name, and a folder named with three dots below, are ordinary names.
        // They catch a check that searches for ".." as text instead of comparing whole path
        // components.
        write(dir_.path() / "assets/a..b.css", "a{}");
        write(dir_.path() / "assets/.../x.txt", "dots");
        write(dir_.path() / "assets/noext", "raw");
        write(dir_.path() / "assets/logo.PNG", "png");
        // Started here and not in the member's initializer, so that the files exist before the
        // service does.
        service_ = std::make_unique<ServiceProcess>(ProcessOptions{.args = {"--dist", dir_.path().string()}});
    }
    HttpReply get(std::string_view target) { return http_get(service_->ui_socket(), target); }

    TempDir dir_;
    // Declared after dir_, so it is destroyed first and the service is gone before its directory.
    std::unique_ptr<ServiceProcess> service_;
};

TEST_F(DistMode, PagesAndUnmatchedPathsAnswerTheIndexUnchanged) {
    // Known pages, trailing slashes, a query and an unknown route all give the same bytes.
    // "/editor/" is worth noting: without a dist directory it answers 404.
    for (const char* target : {"/", "/editor", "/admin", "/admin/", "/any/client/route", "/editor/", "/?x=1"}) {
        SCOPED_TRACE(target);
        const HttpReply reply = get(target);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(reply.body, kIndex);
    }
    // The fallback does not depend on the method: an unmatched POST gets the page with 200 as
    // well.
    const HttpReply post = http_request(service_->ui_socket(), "POST", "/no/such/page", {}, "x");
    EXPECT_EQ(post.status, 200u);
    EXPECT_EQ(post.body, kIndex);
    // The embedded files stay where they were.
    EXPECT_TRUE(get("/static/favicon.svg").body.starts_with("<svg"));
}

TEST_F(DistMode, ReplacedFilesTakeEffectAtOnce) {
    // The same service process keeps running, so a copy of the file cached at start or on first
    // use would fail here.
    write(dir_.path() / "index.html", "second");
    EXPECT_EQ(get("/").body, "second");
    write(dir_.path() / "assets/js/app.js", "changed");
    EXPECT_EQ(get("/assets/js/app.js").body, "changed");
}

TEST_F(DistMode, AssetsAreReadFromTheAssetsDirectoryOnly) {
    struct Case {
        const char* target;
        unsigned status;
        std::string_view body;
        const char* type;
    };
    // Paths are judged after percent-decoding, so "js/..%2F..%2Fsecret.txt" is treated as
    // "js/../../secret.txt" and refused with 400. "/assets//etc/passwd" leaves the absolute path
    // "/etc/passwd", also 400, while a doubled slash further in is harmless. "..%5Csecret.txt"
    // decodes to one odd file name, since a backslash separates nothing here, so it is merely
    // missing: 404.
    const Case cases[] = {
        {"/assets/js/app.js", 200, "console.log(1);\n", "text/javascript"},
        {"/assets/a..b.css", 200, "a{}", "text/css"},
        {"/assets/.../x.txt", 200, "dots", "text/plain"},
        {"/assets/./js/app.js", 200, "console.log(1);\n", "text/javascript"},
        {"/assets/js//app.js", 200, "console.log(1);\n", "text/javascript"},
        {"/assets/noext", 200, "raw", "application/octet-stream"},
        {"/assets/logo.PNG", 200, "png", "image/png"},
        {"/assets/missing.png", 404, "not found", "text/plain; charset=utf-8"},
        {"/assets/js", 404, "not found", "text/plain; charset=utf-8"},  // a directory
        {"/assets/js/app.js%00.png", 404, "not found", "text/plain; charset=utf-8"},
        {"/assets/../secret.txt", 400, "invalid path", "text/plain; charset=utf-8"},
        {"/assets/%2E%2E/secret.txt", 400, "invalid path", "text/plain; charset=utf-8"},
        {"/assets/js/..%2F..%2Fsecret.txt", 400, "invalid path", "text/plain; charset=utf-8"},
        {"/assets/js/../../secret.txt", 400, "invalid path", "text/plain; charset=utf-8"},
        {"/assets/..", 400, "invalid path", "text/plain; charset=utf-8"},
        {"/assets//etc/passwd", 400, "invalid path", "text/plain; charset=utf-8"},
        {"/assets/%2Fetc%2Fpasswd", 400, "invalid path", "text/plain; charset=utf-8"},
        {"/assets/..%5Csecret.txt", 404, "not found", "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpReply reply = get(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.header("Content-Type"), c.type);
        // Neither caching header may appear, on successes or on errors.
        EXPECT_FALSE(reply.header("ETag"));
        EXPECT_FALSE(reply.header("Cache-Control"));
    }
    EXPECT_EQ(get("/assets/%FF.js").status, 400u);  // the router's rejection of undecodable paths
}

TEST_F(DistMode, MissingOrInvalidIndexIsNotFoundWithAWarning) {
    const fs::path index = dir_.path() / "index.html";
    // The start of the expected log line; each case appends its own reason, so a line left by an
    // earlier case cannot satisfy a later one.
    const std::string warning = "dual-mode: failed to read " + index.string() + ": ";
    struct Case {
        const char* error;  // the reason the warning line gives
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"No such file or directory", [] {}},
        {"stream did not contain valid UTF-8", [&] { write(index, "<p>\xFF\xFE</p>"); }},
        {"Is a directory", [&] { fs::create_directory(index); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Clears whatever is at the path: the fixture's index at first, then the previous case's
        // leftovers. Creating the directory in the last case would fail to take effect over a
        // file.
        fs::remove_all(index);
        c.arrange();
        for (const char* target : {"/", "/admin/", "/client/route"}) {
            const HttpReply reply = get(target);
            EXPECT_EQ(reply.status, 404u);
            EXPECT_EQ(reply.body, "dist/index.html not found");
            EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        }
        EXPECT_TRUE(service_->process().wait_for_stdout(warning + c.error)) << service_->process().stdout_text();
    }
    // Each request tries again.
    fs::remove_all(index);
    // The last case left a directory at this path, which had to go before a file could be written
    // there.
    write(index, kIndex);
    EXPECT_EQ(get("/").body, kIndex);
}

TEST(WithoutDist, TemplatesAndFixedAnswers) {
    ServiceProcess service;
    const HttpReply assets = http_get(service.ui_socket(), "/assets/app.js");
    EXPECT_EQ(assets.status, 404u);
    EXPECT_EQ(assets.body, "no dist configured");
    // No dist beats every other rule of the route.
    EXPECT_EQ(http_get(service.ui_socket(), "/assets/../x").body, "no dist configured");
    // With no directory given, unmatched paths have no page to fall back on, and "/editor/" with
    // its slash counts as unmatched.
    for (const char* target : {"/no/such/page", "/editor/"}) {
        const HttpReply fallback = http_get(service.ui_socket(), target);
        EXPECT_EQ(fallback.status, 404u);
        EXPECT_EQ(fallback.body, "no route matched");
        EXPECT_EQ(fallback.header("Content-Type"), "text/plain; charset=utf-8");
    }
    const HttpReply page = http_get(service.ui_socket(), "/");
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("<title>Vorn Collab</title>"), std::string::npos);
}

// Symlinks are followed only as far as the folder: a link inside it to a
// file or folder inside it serves, one that leads out of it does not.
TEST_F(DistMode, SymlinksLeadingOutOfTheFolderAreNotFollowed) {
    // A second directory with a real file in it, so the 404 comes from the boundary and not from a
    // dangling link.
    TempDir outside;
    write(outside.path() / "passwd", "root:x:0:0");
    fs::create_symlink(outside.path() / "passwd", dir_.path() / "assets/passwd");
    fs::create_directory_symlink(outside.path(), dir_.path() / "assets/etc");
    fs::create_symlink(dir_.path() / "assets/js/app.js", dir_.path() / "assets/app-link.js");
    // A relative target is resolved from the link's own folder, so "js" means assets/js.
    fs::create_directory_symlink("js", dir_.path() / "assets/scripts");
    // Leads out of assets but stays inside the dist directory, and is served. For links the
    // boundary is the dist directory, whereas ".." in the URL is already refused at assets.
    fs::create_symlink("../index.html", dir_.path() / "assets/index-link.html");
    const struct {
        const char* target;
        unsigned status;
        std::string_view body;
    } cases[] = {
        {"/assets/passwd", 404, "not found"},
        {"/assets/etc/passwd", 404, "not found"},
        {"/assets/app-link.js", 200, "console.log(1);\n"},
        {"/assets/scripts/app.js", 200, "console.log(1);\n"},
        {"/assets/index-link.html", 200, kIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpReply reply = get(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    // The client sees the same 404 as for a missing file; only this log line tells the two apart.
    EXPECT_TRUE(service_->process().wait_for_stdout("dist file refused path=passwd reason=outside the folder"));
}

// A file above VORN_DIST_FILE_MAX_BYTES is refused without being read; a
// HEAD states the length of a file without reading it.
TEST(DistLimits, LargeFilesAreRefusedAndHeadStatesTheLength) {
    TempDir dir;
    write(dir.path() / "index.html", kIndex);
    // Exactly 1000 bytes, equal to the limit set below, which shows that the limit itself is still
    // allowed.
    write(dir.path() / "assets/small.js", std::string(1000, 'x'));
    { std::ofstream large(dir.path() / "assets/large.bin", std::ios::binary); }
    // 100 << 20 is 104857600 bytes, far above the limit of 1000. The stream that created the file
    // has already closed.
    fs::resize_file(dir.path() / "assets/large.bin", std::uintmax_t{100} << 20);  // sparse: costs no disk
    ServiceProcess service(
        ProcessOptions{.args = {"--dist", dir.path().string()}, .env = {{"VORN_DIST_FILE_MAX_BYTES", "1000"}}});
    EXPECT_EQ(http_get(service.ui_socket(), "/assets/small.js").body.size(), 1000u);
    const HttpReply head = http_request(service.ui_socket(), "HEAD", "/assets/small.js");
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("Content-Length"), "1000");
    const HttpReply large = http_get(service.ui_socket(), "/assets/large.bin");
    EXPECT_EQ(large.status, 404u);
    EXPECT_EQ(large.body, "not found");
    // HEAD gets the same refusal as GET, so the size limit also applies where no content would be
    // sent.
    EXPECT_EQ(http_request(service.ui_socket(), "HEAD", "/assets/large.bin").status, 404u);
    EXPECT_TRUE(service.process().wait_for_stdout("reason=larger than VORN_DIST_FILE_MAX_BYTES"));
}

}  // namespace
