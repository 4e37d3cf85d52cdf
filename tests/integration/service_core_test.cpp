// The service process end to end: start-up rules, routing, middleware and the
// discovery endpoints, spoken to over its Unix socket.
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;

// Each test runs the service as a child process and judges it by its exit status, its log text and
// its replies over the Unix socket. The start-up tests launch a process of their own per case,
// because the environment, umask or leftover files under test are read while it starts. The
// Routing tests share one process, made before the first of them and deleted after the last, so
// they must leave it running. Several compare the whole health body with this text, which also
// demands that no WebSocket connection is open at that moment.
constexpr std::string_view kHealthIdle =
    R"({"active_ws_connections":0,"service":"vorn_assistance","status":"ok","version":"0.5.0"})";

// Uses lstat, so a symbolic link would be judged itself and not its target. The mask drops the
// file type bits, which leaves a value comparable with 0660.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(CommandLine, ExitStatuses) {
    struct Case {
        std::vector<std::string> args;
        // A command line that can't be used gives 2, while the start-up failures tested below give
        // 1.
        int status;
        // Text that must occur somewhere in standard output; null leaves that stream unchecked,
        // and the same goes for err.
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Vorn Assistance web admin dashboard", nullptr},
        {{"--help"}, 0, "VORN_WS_PONG_WAIT_MS", nullptr},  // the environment too (settings_test lists it all)
        {{"-h"}, 0, "--dist", nullptr},
        {{"--bogus"}, 2, nullptr, "bogus"},
        {{"--dist"}, 2, nullptr, "dist"},
        {{"-d", "x"}, 2, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        ChildProcess process(ProcessOptions{.args = c.args});
        // Waiting first means the process has finished writing before its output is searched. On
        // timeout the result is nullopt, which equals no status and so fails here.
        EXPECT_EQ(process.wait_exit(), c.status);
        if (c.out) {
            EXPECT_NE(process.stdout_text().find(c.out), std::string::npos) << process.stdout_text();
        }
        if (c.err) {
            EXPECT_NE(process.stderr_text().find(c.err), std::string::npos) << process.stderr_text();
        }
    }
}

TEST(Startup, SocketPathFollowsTheEnvironment) {
    TempDir home;
    TempDir work;
    struct Case {
        // A nullopt value removes the variable, which differs from setting it to an empty string:
        // unset falls back to a folder under HOME, empty gives a path relative to the working
        // directory.
        std::map<std::string, std::optional<std::string>> env;
        fs::path expected;
    };
    const Case cases[] = {
        {{{"VORN_SOCKET_DIR", (home.path() / "run/x").string()}}, home.path() / "run/x/vorn_assistance/ui.sock"},
        {{{"VORN_SOCKET_DIR", std::nullopt}, {"HOME", home.path().string()}},
         home.path() / "vorn/var/sockets/vorn_assistance/ui.sock"},
        {{{"VORN_SOCKET_DIR", ""}}, work.path() / "vorn_assistance/ui.sock"},
        // One socket per instance when several share the folder.
        {{{"VORN_SOCKET_DIR", home.path().string()}, {"VORN_UI_SOCKET_NAME", "ui-2.sock"}},
         home.path() / "vorn_assistance/ui-2.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        // The working directory is a temporary one because the case with the empty variable
        // creates its socket below it.
        ChildProcess process(ProcessOptions{.env = c.env, .working_dir = work.path()});
        // The socket is looked at only after this log line has appeared; without the wait the
        // checks below would race with start-up.
        ASSERT_TRUE(process.wait_for_stdout("RPC calls routed via")) << process.stderr_text();
        EXPECT_TRUE(fs::is_socket(c.expected));
        EXPECT_EQ(http_get(c.expected, "/health").body, kHealthIdle);
    }
}

TEST(Startup, LogsTheThreeStartLinesAndTheMode) {
    ServiceProcess service;
    const std::string out = service.process().stdout_text();
    EXPECT_NE(out.find("INFO Vorn Assistance Admin Dashboard starting"), std::string::npos) << out;
    EXPECT_NE(out.find("INFO   UI socket: " + service.ui_socket().string()), std::string::npos) << out;
    EXPECT_NE(out.find("INFO   RPC calls routed via vorn_router to vorn_assistance/rpc.sock"), std::string::npos);
    EXPECT_NE(out.find("built-in templates"), std::string::npos);
    // The mode warning carries this word in capitals, so its absence shows that the default mode
    // is not the dev one.
    EXPECT_EQ(out.find("DEV"), std::string::npos);
}

// The value is matched whole and with its case: capitals, a trailing space and an empty value all
// leave the mode off.
TEST(Startup, DevModeOnlyForExactlyDev) {
    const std::pair<const char*, bool> cases[] = {
        {"dev", true}, {"DEV", false}, {"Dev", false}, {"dev ", false}, {"", false}};
    for (const auto& [value, dev] : cases) {
        SCOPED_TRACE(value);
        ServiceProcess service(ProcessOptions{.env = {{"COLLAB_AUTH_MODE", value}}});
        const bool warned =
            service.process().stdout_text().find(
                "WARN UI auth mode: DEV (no identity enforcement on ui.sock routes)") != std::string::npos;
        EXPECT_EQ(warned, dev);
    }
}

// Binding a Unix socket on Linux gives it mode 0777 less the umask, so these masks alone would
// yield 0777, 0700 and 0755. Getting 0660 each time shows that the service sets the mode itself.
TEST(Startup, SocketModeIs0660WhateverTheUmask) {
    for (mode_t mask : {mode_t(0000), mode_t(0077), mode_t(0022)}) {
        SCOPED_TRACE(mask);
        ServiceProcess service(ProcessOptions{.umask = mask});
        EXPECT_EQ(mode_of(service.ui_socket()), 0660u);
    }
}

TEST(Startup, RemovesAStaleSocketOrFile) {
    for (bool as_socket : {true, false}) {
        TempDir dir;
        // Has to be the very path the service derives from VORN_SOCKET_DIR, or the leftover would
        // not be in its way.
        const fs::path socket = dir.path() / "vorn_assistance/ui.sock";
        fs::create_directories(socket.parent_path());
        if (as_socket)
            leave_dead_socket(socket);
        else
            std::ofstream(socket) << "stale";
        // The stream above is a temporary, closed at the end of its statement, so the stale file
        // is complete before the process starts.
        ServiceProcess service(ProcessOptions{.env = {{"VORN_SOCKET_DIR", dir.path().string()}}});
        EXPECT_NE(service.process().stdout_text().find("Removed stale socket: " + socket.string()), std::string::npos);
        // A reply at this path proves that the leftover was replaced by a listening socket and not
        // merely deleted.
        EXPECT_EQ(http_get(socket, "/health").status, 200u);
    }
}

TEST(Startup, DirectoryOrDanglingLinkAtTheSocketPathEndsStartup) {
    for (bool directory : {true, false}) {
        SCOPED_TRACE(directory ? "directory" : "dangling link");
        TempDir dir;
        const fs::path socket = dir.path() / "vorn_assistance/ui.sock";
        fs::create_directories(socket.parent_path());
        if (directory) {
            // The inner folder makes the directory non-empty, so a removal that would take an
            // empty one fails too.
            fs::create_directories(socket / "inside");
        } else {
            // A link without a target looks absent to a check that follows links, yet its name is
            // taken, so a socket can't be bound there.
            fs::create_symlink(dir.path() / "nowhere", socket);
        }
        ChildProcess process(ProcessOptions{.env = {{"VORN_SOCKET_DIR", dir.path().string()}}});
        EXPECT_EQ(process.wait_exit(), 1);
        EXPECT_TRUE(process.stderr_text().starts_with("Error: ")) << process.stderr_text();
        const bool warned =
            process.stdout_text().find("WARN Failed to remove stale socket " + socket.string()) != std::string::npos;
        // The failed removal is logged for the directory only; the link ends start-up with the
        // error alone.
        EXPECT_EQ(warned, directory) << process.stdout_text();
    }
}

// The socket name is a file name in the service folder, never a path out of it.
TEST(Startup, ASocketNameThatIsNoFileNameEndsStartup) {
    // Joining an absolute path to a folder with std::filesystem drops the folder, and ".." climbs
    // out of it, so such names would put the socket elsewhere. An empty name counts as set and is
    // refused as well.
    for (const char* name : {"", ".", "..", "../ui.sock", "sub/ui.sock", "/tmp/ui.sock"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        ChildProcess process(
            ProcessOptions{.env = {{"VORN_SOCKET_DIR", dir.path().string()}, {"VORN_UI_SOCKET_NAME", name}}});
        EXPECT_EQ(process.wait_exit(), 1);
        EXPECT_TRUE(process.stderr_text().starts_with("Error: VORN_UI_SOCKET_NAME")) << process.stderr_text();
        // A refused name leaves nothing behind, not even the service folder.
        EXPECT_FALSE(fs::exists(dir.path() / "vorn_assistance"));
    }
}

// A regular file stands where a directory is needed, which fails for root too, unlike a folder
// without write permission.
TEST(Startup, UncreatableParentDirectoryEndsStartup) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    ChildProcess process(ProcessOptions{.env = {{"VORN_SOCKET_DIR", (dir.path() / "file").string()}}});
    EXPECT_EQ(process.wait_exit(), 1);
    EXPECT_TRUE(process.stderr_text().starts_with("Error: "));
}

TEST(Startup, SecondInstanceTakesOverTheSocket) {
    ServiceProcess first;
    // Opened before the second instance starts: an accepted connection doesn't depend on the
    // socket's name in the file system, so it outlives the replacement of that name.
    UnixConnection held(first.ui_socket());
    ServiceProcess second(ProcessOptions{.env = {{"VORN_SOCKET_DIR", first.socket_dir().string()}}});
    EXPECT_NE(second.process().stdout_text().find("Removed stale socket"), std::string::npos);
    // A new connection goes through the path, which by now belongs to the second instance.
    EXPECT_EQ(http_get(first.ui_socket(), "/health").status, 200u);
    held.send(make_request("GET", "/health"));
    EXPECT_EQ(held.read_reply().status, 200u);  // the first instance still serves what it holds
}

// One process serves the whole suite, which spares a start per test. The pointer is static because
// GoogleTest makes a new fixture object for each test.
class Routing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new ServiceProcess(); }
    static void TearDownTestSuite() { delete service_; }
    // The path is kept from the first call on, so that call must come after SetUpTestSuite has set
    // service_.
    static const fs::path& socket() {
        static fs::path path = service_->ui_socket();
        return path;
    }
    static ServiceProcess* service_;
};
ServiceProcess* Routing::service_ = nullptr;

TEST_F(Routing, HealthAndDiscoveryBodies) {
    auto health = http_get(socket(), "/health");
    EXPECT_EQ(health.status, 200u);
    EXPECT_EQ(health.header("Content-Type"), "application/json");
    EXPECT_EQ(health.body, kHealthIdle);

    // Request headers and the base_path they must give. A trailing slash is dropped, the first of
    // two equal headers wins whatever its case, and a prefix without a leading slash or with bytes
    // outside ASCII counts as none.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"X-Forwarded-Prefix: /vorn_assistance/ui/"}, "/vorn_assistance/ui"},
        {{"x-forwarded-prefix: /one", "X-Forwarded-Prefix: /two"}, "/one"},
        {{"X-Forwarded-Prefix: chat/"}, ""},
        {{"X-Forwarded-Prefix: /caf\xC3\xA9"}, ""},
    };
    for (const auto& [headers, base] : cases) {
        SCOPED_TRACE(base);
        auto manifest = http_get(socket(), "/manifest", headers);
        auto well_known = http_get(socket(), "/.well-known/vornservice.json", headers);
        EXPECT_EQ(manifest.status, 200u);
        EXPECT_EQ(manifest.header("Content-Type"), "application/json");
        EXPECT_EQ(manifest.body, well_known.body);
        // The text is compared whole, so the order of the keys and the lack of spaces are part of
        // what is checked.
        EXPECT_EQ(manifest.body, "{\"base_path\":\"" + base +
                                     "\",\"description\":\"Web-based administration interface for Vorn "
                                     "Assistance\",\"name\":\"vorn_assistance\",\"protocol\":\"ui\",\"socket\":\"ui\","
                                     "\"title\":\"Vorn Assistance Admin Dashboard\",\"version\":\"0.5.0\"}");
    }
}

TEST_F(Routing, HeadGivesTheHeadersOfGetWithoutABody) {
    UnixConnection connection(socket());
    connection.send(make_request("HEAD", "/health"));
    // The reply names a length but carries no body; the argument tells the reader not to wait for
    // one.
    auto head = connection.read_reply(true);
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(kHealthIdle.size()));
    EXPECT_TRUE(head.body.empty());
    // The connection stays usable: no stray body bytes follow the head.
    connection.send(make_request("GET", "/health"));
    EXPECT_EQ(connection.read_reply().body, kHealthIdle);
}

TEST_F(Routing, WrongMethodAndBadParameters) {
    // These paths exist for GET, hence 405 and not 404. Only the first pair spells out its type,
    // as the bare braces after it can't be used to deduce one.
    for (auto [method, target] :
         {std::pair{"POST", "/health"}, {"DELETE", "/static/css/chat.css"}, {"PUT", "/admin/"}}) {
        SCOPED_TRACE(target);
        auto reply = http_request(socket(), method, target);
        EXPECT_EQ(reply.status, 405u);
        EXPECT_EQ(reply.header("Allow"), "GET,HEAD");
        EXPECT_TRUE(reply.body.empty());
    }
    // Each path matches a route but holds a parameter that can't be converted.
    // 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit number can hold, and
    // %FF decodes to a byte that is never valid UTF-8.
    for (auto target : {"/api/attachment/abc", "/api/attachment/-1", "/api/attachment/18446744073709551616",
                        "/ws/user/abc", "/static/%FF"}) {
        SCOPED_TRACE(target);
        auto reply = http_get(socket(), target);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_FALSE(reply.body.empty());
    }
}

TEST_F(Routing, UnmatchedPathsReachTheFallback) {
    // An unknown path gives 404 for POST too, since the method matters only once a path has
    // matched.
    for (auto [method, target] : {std::pair{"GET", "/unknown/path"}, {"GET", "/editor/"}, {"POST", "/nowhere"}}) {
        SCOPED_TRACE(target);
        auto reply = http_request(socket(), method, target);
        EXPECT_EQ(reply.status, 404u);
        EXPECT_EQ(reply.body, "no route matched");
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    }
}

TEST_F(Routing, KeepAliveAnswersPipelinedRequestsInOrder) {
    UnixConnection connection(socket());
    // All four requests go out in one send. The third has a body of 10 bytes that no route wants;
    // it must still be consumed, or "body bytes" would be read as the start of the fourth request.
    connection.send(make_request("GET", "/health") + make_request("GET", "/manifest", {"X-Forwarded-Prefix: /p"}) +
                    make_request("POST", "/nowhere", {}, "body bytes") + make_request("GET", "/health", {}, {}, true));
    EXPECT_EQ(connection.read_reply().body, kHealthIdle);
    EXPECT_NE(connection.read_reply().body.find("\"base_path\":\"/p\""), std::string::npos);
    EXPECT_EQ(connection.read_reply().status, 404u);
    auto last = connection.read_reply();
    EXPECT_EQ(last.header("Connection"), "close");
    // The last request asked for the connection to be closed, so the stream has to end right after
    // its reply.
    EXPECT_EQ(connection.read_to_end(), "");
}

TEST_F(Routing, MalformedRequestsGet400AndTheServiceGoesOn) {
    // Well formed but for its size: the single header value of 20000 bytes is what gets it
    // refused.
    const std::string long_header = "GET /health HTTP/1.1\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n";
    const std::vector<std::string> cases = {
        "NOT A REQUEST\r\n\r\n",
        "GET /health HTTP/1.1\r\nBad Header Line\r\n\r\n",
        "GET /health HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
        "GET /health HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        long_header,
    };
    for (const auto& request : cases) {
        // Shortens the trace, which would otherwise print the whole long header.
        SCOPED_TRACE(request.substr(0, 40));
        std::string reply = raw_exchange(socket(), request);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 ")) << reply;
    }
    {
        // A client that leaves in the middle of a request.
        UnixConnection gone(socket());
        // Announces 100 bytes and sends 9, so the service is still waiting for the body when the
        // connection goes at the end of this block.
        gone.send("POST /nowhere HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly part");
    }
    EXPECT_EQ(http_get(socket(), "/health").body, kHealthIdle);
}

}  // namespace
