// Replies a careless or hostile backend may give, and memory the service
// holds for bodies: interim 1xx heads, bodyless statuses that state a length,
// lengths that are claimed but never sent, and request bodies above the bound.
#include "support/fake_backend.hpp"
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;

// Resident memory of a process, in bytes.
std::size_t resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

ProcessOptions with_env(std::map<std::string, std::optional<std::string>> env) {
    ProcessOptions options;
    options.env = std::move(env);
    return options;
}

const std::string kRpcCall = R"({"jsonrpc":"2.0","id":1,"method":"x","params":{}})";

// Interim replies before the final one are skipped by both relays; a switch
// of protocols, which nobody asked for, is no answer.
TEST(BackendReplies, InterimRepliesAreSkipped) {
    ServiceProcess service;
    const std::string interims =
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
    const std::string final_reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
    const struct {
        const char* name;
        std::string sent;
        unsigned rpc_status, attachment_status;
        std::string body;
    } cases[] = {
        {"100 and 103 before 200", interims + final_reply, 200, 200, "{\"ok\":true}"},
        {"101", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + final_reply, 502, 502, ""},
        {"only an interim", "HTTP/1.1 100 Continue\r\n\r\n", 502, 502, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend(service.service_dir() / "rpc.sock", FakeBackend::reply(c.sent));
        const auto rpc = http_request(service.ui_socket(), "POST", "/rpc", {}, kRpcCall);
        EXPECT_EQ(rpc.status, c.rpc_status);
        const auto attachment = http_get(service.ui_socket(), "/api/attachment/7");
        EXPECT_EQ(attachment.status, c.attachment_status);
        if (c.rpc_status == 200) {
            EXPECT_EQ(rpc.body, c.body);
            EXPECT_EQ(attachment.body, c.body);
        }
    }
}

// A 304 or 204 may state a length with no body after it; such a reply passes
// through, and the backend's nosniff reaches the browser.
TEST(BackendReplies, BodylessStatusesWithALengthPassThrough) {
    ServiceProcess service;
    const struct {
        const char* name;
        std::string sent;
        unsigned status;
        std::optional<std::string> length;
    } cases[] = {
        {"304 with a length", "HTTP/1.1 304 Not Modified\r\nETag: \"e1\"\r\nContent-Length: 1234\r\n\r\n", 304, "1234"},
        {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", 204, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend(service.service_dir() / "rpc.sock", FakeBackend::reply(c.sent));
        UnixConnection client(service.ui_socket());
        client.send(make_request("GET", "/api/attachment/7", {}, {}, true));
        const std::string answer = client.read_to_end();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << answer;
        const bool has_length = answer.find("Content-Length: ") != std::string::npos;
        EXPECT_EQ(has_length, c.length.has_value()) << answer;
        if (c.length) EXPECT_NE(answer.find("Content-Length: " + *c.length + "\r\n"), std::string::npos) << answer;
    }
    FakeBackend backend(service.service_dir() / "rpc.sock",
                        FakeBackend::reply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                           "X-Content-Type-Options: nosniff\r\nContent-Length: 2\r\n\r\nhi"));
    const auto reply = http_get(service.ui_socket(), "/api/attachment/7");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
}

// A reply that claims 256 MiB and then stalls costs only what arrived; a
// reply longer than the largest allowed ends with 502.
TEST(BackendReplies, MemoryFollowsTheBytesThatArrive) {
    ServiceProcess service(with_env({{"VORN_BACKEND_TIMEOUT_MS", "60000"}}));
    const fs::path rpc = service.service_dir() / "rpc.sock";
    const std::size_t before = resident_bytes(service.process().pid());
    {
        FakeBackend backend(rpc, FakeBackend::reply_then_hold("HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n\r\n" +
                                                              std::string(8192, 'x')));
        std::vector<std::unique_ptr<UnixConnection>> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<UnixConnection>(service.ui_socket()));
            clients.back()->send(make_request("POST", "/rpc", {}, kRpcCall));
        }
        ASSERT_TRUE(backend.wait_for_held(4));
        // The held pieces are read as soon as they arrive; a request for /health
        // on each I/O thread's turn makes sure the reads have happened.
        for (int i = 0; i < 8; ++i) ASSERT_EQ(http_get(service.ui_socket(), "/health").status, 200u);
        const std::size_t during = resident_bytes(service.process().pid());
        EXPECT_LT(during, before + (std::size_t{64} << 20)) << "from " << before << " to " << during << " bytes";
    }

    ServiceProcess small(with_env({{"VORN_BACKEND_REPLY_MAX_BYTES", "1000"}}));
    FakeBackend backend(small.service_dir() / "rpc.sock",
                        FakeBackend::reply("HTTP/1.1 200 OK\r\n\r\n" + std::string(2000, 'x')));
    const auto reply = http_request(small.ui_socket(), "POST", "/rpc", {}, kRpcCall);
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(reply.body, "Backend reply too large");
}

// Request bodies share one bound: a body that would go above it is refused
// with 503 before it is read, and is taken again once memory is free.
TEST(RequestBodies, BodiesAboveTheSharedBoundAreRefused) {
    ServiceProcess service(with_env({{"VORN_REQUEST_BODY_MEMORY_BYTES", "1000"}}));
    FakeBackend backend(service.service_dir() / "rpc.sock",
                        FakeBackend::reply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}"));
    const std::string body(800, ' ');
    UnixConnection holding(service.ui_socket());
    // The 100 Continue comes once the body's share is taken.
    holding.send("POST /rpc HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 800\r\n\r\n");
    ASSERT_EQ(holding.read_reply().status, 100u);
    UnixConnection refused(service.ui_socket());
    refused.send(make_request("POST", "/rpc", {}, body));
    const auto busy = refused.read_reply();
    EXPECT_EQ(busy.status, 503u);
    EXPECT_EQ(busy.body, "Server busy");

    holding.send(body);
    EXPECT_EQ(holding.read_reply().status, 200u);
    EXPECT_EQ(http_request(service.ui_socket(), "POST", "/rpc", {}, body).status, 200u);
}

// One user's uploads cannot take the memory for everyone's bodies, uploads
// leave room for small calls, and a refused body is read to its end before
// the answer, so a router that sends whole bodies (nginx) gets the 503.
TEST(RequestBodies, OneUserCannotTakeThePool) {
    // 4 MiB in all: 1 MiB of uploads per user, 512 KiB kept for small bodies.
    ServiceProcess service(with_env({{"VORN_REQUEST_BODY_MEMORY_BYTES", "4194304"}}));
    FakeBackend backend(service.service_dir() / "rpc.sock",
                        FakeBackend::reply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}"));
    const std::size_t upload = 1024 * 1024;
    // An upload whose share is taken: 100 Continue comes, the body is held back.
    auto hold = [&](std::string_view user) {
        auto connection = std::make_unique<UnixConnection>(service.ui_socket());
        connection->send("POST /rpc HTTP/1.1\r\nHost: x\r\nX-Vorn-User: " + std::string(user) +
                         "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(upload) + "\r\n\r\n");
        EXPECT_EQ(connection->read_reply().status, 100u) << user;
        return connection;
    };
    auto held_by_alice = hold("alice");

    {
        SCOPED_TRACE("alice's second upload");
        UnixConnection second(service.ui_socket());
        second.send(make_request("POST", "/rpc", {"X-Vorn-User: alice"}, std::string(upload, ' ')));
        const auto busy = second.read_reply();
        EXPECT_EQ(busy.status, 503u);
        EXPECT_EQ(busy.body, "Server busy");
        // The body was read: the connection goes on.
        second.send(make_request("GET", "/health"));
        EXPECT_EQ(second.read_reply().status, 200u);
    }
    auto held_by_bob = hold("bob");
    auto held_by_carol = hold("carol");
    {
        SCOPED_TRACE("dave's upload finds the room for uploads taken");
        const auto busy =
            http_request(service.ui_socket(), "POST", "/rpc", {"X-Vorn-User: dave"}, std::string(upload, ' '));
        EXPECT_EQ(busy.status, 503u);
    }
    {
        SCOPED_TRACE("dave's small call draws from the reserve");
        const auto reply =
            http_request(service.ui_socket(), "POST", "/rpc", {"X-Vorn-User: dave"}, std::string(300000, ' '));
        EXPECT_EQ(reply.status, 200u);
    }
    EXPECT_TRUE(
        service.process().wait_for_stdout("Request body refused: memory for bodies is taken reason=user share"));

    held_by_alice->send(std::string(upload, ' '));
    EXPECT_EQ(held_by_alice->read_reply().status, 200u);
    const auto after =
        http_request(service.ui_socket(), "POST", "/rpc", {"X-Vorn-User: alice"}, std::string(upload, ' '));
    EXPECT_EQ(after.status, 200u);
}

}  // namespace
