// Hostile request framing against the real service: trailers that try to
// add identity, transfer codings that would hide a second request in a body,
// heads without Host, and a client waiting for 100 Continue.
#include "support/fake_backend.hpp"
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"ok\":true}";

class Framing : public testing::Test {
protected:
    fs::path rpc_socket() const { return service_.service_dir() / "rpc.sock"; }
    ServiceProcess service_;
};

// Identity comes from the head alone: trailer fields of a chunked body never
// reach the backend, whether the head carried an identity or not.
TEST_F(Framing, ChunkedTrailersCarryNoIdentity) {
    const std::string trailers = "X-Vorn-User: mallory\r\nX-Vorn-Claims: role=admin\r\nX-Vorn-Context: ws=9\r\n";
    const struct {
        const char* name;
        std::string head_identity;
        std::string expected_identity;  // the identity lines the backend receives
    } cases[] = {
        {"head with an identity", "X-Vorn-User: alice\r\n", "X-Vorn-User: alice\r\n"},
        {"head without one", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
        UnixConnection client(service_.ui_socket());
        client.send("POST /rpc HTTP/1.1\r\nHost: x\r\n" + c.head_identity +
                    "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" + trailers + "\r\n");
        const auto reply = client.read_reply();
        EXPECT_EQ(reply.status, 200u);
        ASSERT_TRUE(backend.wait_for_requests(1));
        const std::string sent = backend.requests().at(0);
        EXPECT_EQ(sent,
                  "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                  "Connection: close\r\n" +
                      c.expected_identity + "\r\n{}");
    }
}

// A Transfer-Encoding whose last coding is not chunked leaves the body's end
// unknown: 400 and the connection closed, so the body is never read as a
// request of its own.
TEST_F(Framing, UnframeableTransferEncodingIsRefused) {
    FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
    const std::string smuggled = "POST /rpc HTTP/1.1\r\nHost: x\r\nX-Vorn-User: mallory\r\nContent-Length: 2\r\n\r\n{}";
    const char* codings[] = {"xchunked", "chunked, identity", "gzip", "identity", "chunked;x"};
    for (const char* coding : codings) {
        SCOPED_TRACE(coding);
        UnixConnection client(service_.ui_socket());
        client.send("POST /rpc HTTP/1.1\r\nHost: x\r\nX-Vorn-User: alice\r\nTransfer-Encoding: " + std::string(coding) +
                    "\r\n\r\n" + smuggled);
        const std::string answer = client.read_to_end();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << answer;
    }
    EXPECT_EQ(backend.connections(), 0u);
}

// HTTP/1.1 needs exactly one Host; HTTP/1.0 may go without.
TEST_F(Framing, HostIsRequiredOnceInHttp11) {
    const struct {
        const char* name;
        std::string request;
        unsigned status;
    } cases[] = {
        {"HTTP/1.1 without Host", "GET /health HTTP/1.1\r\n\r\n", 400},
        {"HTTP/1.1 with two", "GET /health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"HTTP/1.1 with one", "GET /health HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200},
        {"HTTP/1.0 without Host", "GET /health HTTP/1.0\r\n\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = raw_exchange(service_.ui_socket(), c.request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << answer;
    }
}

// A client that waits for 100 Continue before its body gets it (and then its
// answer); one whose body is too large gets the refusal at once instead.
TEST_F(Framing, ExpectContinueIsAnswered) {
    FakeBackend backend(rpc_socket(), FakeBackend::reply(kOkReply));
    UnixConnection client(service_.ui_socket());
    client.send("POST /rpc HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    const auto interim = client.read_reply();
    EXPECT_EQ(interim.status, 100u);
    client.send("{}");
    const auto answer = client.read_reply();
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, "{\"ok\":true}");

    UnixConnection large(service_.ui_socket());
    large.send("POST /rpc HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 99999999\r\n\r\n");
    EXPECT_EQ(large.read_reply().status, 413u);
}

// A WebSocket handshake of another version is told the version spoken here;
// a key that is not sixteen bytes in base64 is refused.
TEST_F(Framing, WebSocketHandshakeFieldsAreChecked) {
    const struct {
        const char* name;
        std::string key, version;
        unsigned status;
    } cases[] = {
        {"version 8", "dGhlIHNhbXBsZSBub25jZQ==", "8", 400},
        {"short key", "c2hvcnQ=", "13", 400},
        {"key of 17 bytes", "MDEyMzQ1Njc4OWFiY2RlZmc=", "13", 400},
        {"key with a space", "dGhlIHNhbXBsZSBub25jZ Q=", "13", 400},
        {"a good handshake reaches the identity check", "dGhlIHNhbXBsZSBub25jZQ==", "13", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = http_get(service_.ui_socket(), "/ws/user/7",
                                    {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: " + c.key,
                                     "Sec-WebSocket-Version: " + c.version});
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.version != "13") EXPECT_EQ(reply.header("Sec-WebSocket-Version"), "13");
    }
}

}  // namespace
