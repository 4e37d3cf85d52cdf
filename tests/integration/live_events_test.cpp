// The live-event path end to end: a fake events.sock and rpc.sock, the real
// service, and WebSocket clients over its Unix socket.
#include "support/events_ws_client.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_events_socket.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace {

using namespace vorn::test;
using namespace std::chrono_literals;

std::string stop_event(const std::string& recipients, int channel = 5) {
    return R"({"recipients":)" + recipients + R"(,"event":{"type":"typing.stop","channel_id":)" +
           std::to_string(channel) + R"(,"user_id":7}})";
}
std::string stop_text(int seq, int channel = 5) {
    return R"({"seq":)" + std::to_string(seq) + R"(,"type":"typing.stop","channel_id":)" + std::to_string(channel) +
           R"(,"user_id":7})";
}

// "user.me" knows alice (7) and bob (8); every other call answers null.
FakeBackend::Answer answer_rpc(const std::string& request) {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    if (request.find(R"("method":"user.me")") != std::string::npos) {
        if (request.find("X-Vorn-User: alice\r\n") != std::string::npos)
            return FakeBackend::reply(ok + R"({"jsonrpc":"2.0","id":1,"result":{"user":{"id":7}}})");
        if (request.find("X-Vorn-User: bob\r\n") != std::string::npos)
            return FakeBackend::reply(ok + R"({"jsonrpc":"2.0","id":1,"result":{"user":{"id":8}}})");
        return FakeBackend::reply(ok + R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"unknown"}})");
    }
    return FakeBackend::reply(ok + R"({"jsonrpc":"2.0","id":1,"result":null})");
}

std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

class LiveEvents : public testing::Test {
protected:
    void start(std::map<std::string, std::optional<std::string>> env = {}) {
        env["VORN_SOCKET_DIR"] = dir_.path().string();
        if (!env.contains("COLLAB_AUTH_MODE")) env["COLLAB_AUTH_MODE"] = std::nullopt;
        ProcessOptions options;
        options.env = std::move(env);
        service_ = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(events_.wait_for_connections(1));
    }

    void TearDown() override {
        if (HasFailure() && service_)
            std::cerr << "service output:\n" << log() << service_->process().stderr_text() << "\n";
    }

    std::filesystem::path ui() const { return dir_.path() / "vorn_assistance" / "ui.sock"; }
    std::string log() { return service_->process().stdout_text(); }
    bool logged(std::string_view line) { return service_->process().wait_for_stdout(line, 10s); }

    std::unique_ptr<EventsWsClient> connect(std::uint64_t user, const std::string& identity, std::string query = "") {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!identity.empty()) headers.emplace_back("X-Vorn-User", identity);
        return std::make_unique<EventsWsClient>(ui(), "/ws/user/" + std::to_string(user) + query, headers);
    }

    // Sockets that have joined their session, as /health reports them.
    bool wait_for_open_sockets(int count) {
        const std::string expected = "\"active_ws_connections\":" + std::to_string(count) + ",";
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(5ms))
            if (http_get(ui(), "/health").body.find(expected) != std::string::npos) return true;
        return false;
    }

    // Bodies of the backend calls of one method, in arrival order.
    std::vector<std::string> calls(const std::string& method) {
        std::vector<std::string> out;
        for (const auto& request : rpc_.requests())
            if (request.find(R"("method":")" + method + "\"") != std::string::npos) out.push_back(body_of(request));
        return out;
    }

    bool wait_for_calls(const std::string& method, std::size_t count) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
             rpc_.wait_for_requests(rpc_.requests().size() + 1, 50ms))
            if (calls(method).size() >= count) return true;
        return false;
    }

    TempDir dir_;
    FakeEventsSocket events_{dir_.path() / "vorn_assistance" / "events.sock"};
    FakeBackend rpc_{dir_.path() / "vorn_assistance" / "rpc.sock", answer_rpc};
    std::unique_ptr<ServiceProcess> service_;
};

TEST_F(LiveEvents, EachUserHasItsOwnNumbersSharedByAllItsSockets) {
    start();
    auto alice1 = connect(7, "alice");
    auto alice2 = connect(7, "alice");
    auto bob = connect(8, "bob");
    ASSERT_TRUE(wait_for_open_sockets(3));

    events_.send_frame(stop_event("[7,8,9]"));
    events_.send_frame(stop_event("[7]", 6));
    EXPECT_EQ(alice1->read_text(), stop_text(1));
    EXPECT_EQ(alice1->read_text(), stop_text(2, 6));
    EXPECT_EQ(alice2->read_text(), stop_text(1));
    EXPECT_EQ(alice2->read_text(), stop_text(2, 6));
    EXPECT_EQ(bob->read_text(), stop_text(1));

    // A malformed frame is dropped; the stream goes on.
    events_.send_frame("{\"recipients\":[8]}");
    events_.send_frame(stop_event("[8]"));
    EXPECT_EQ(bob->read_text(), stop_text(2));
    EXPECT_TRUE(logged("malformed envelope on events.sock; dropping error="));
}

TEST_F(LiveEvents, ResumeReplaysWhileAnotherSocketHoldsTheSession) {
    start();
    auto first = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(1));
    for (int i = 0; i < 3; ++i) events_.send_frame(stop_event("[7]"));
    for (int seq = 1; seq <= 3; ++seq) ASSERT_EQ(first->read_text(), stop_text(seq));

    auto resumed = connect(7, "alice", "?resume_from=1");
    EXPECT_EQ(resumed->read_text(), stop_text(2));
    EXPECT_EQ(resumed->read_text(), stop_text(3));
    ASSERT_TRUE(wait_for_open_sockets(2));
    events_.send_frame(stop_event("[7]"));
    EXPECT_EQ(resumed->read_text(), stop_text(4));
    EXPECT_EQ(first->read_text(), stop_text(4));

    // A cursor beyond every number handed out: the browser missed events of an earlier session.
    auto ahead = connect(7, "alice", "?resume_from=9");
    EXPECT_EQ(ahead->read_text(), R"({"reason":"too_old","type":"resume.failed"})");
    ASSERT_TRUE(wait_for_open_sockets(3));
    events_.send_frame(stop_event("[7]"));
    EXPECT_EQ(ahead->read_text(), stop_text(5));
}

TEST_F(LiveEvents, PresenceForFirstAndLastSocketAndNoBufferAfterTheSessionEnded) {
    start();
    auto a = connect(7, "alice");
    ASSERT_TRUE(wait_for_calls("presence.mark_connection", 1));
    auto b = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(2));
    events_.send_frame(stop_event("[7]"));
    ASSERT_EQ(a->read_text(), stop_text(1));

    a->close();
    ASSERT_TRUE(wait_for_open_sockets(1));
    b->close();
    ASSERT_TRUE(wait_for_open_sockets(0));
    ASSERT_TRUE(wait_for_calls("presence.mark_connection", 2));
    EXPECT_EQ(calls("presence.mark_connection"),
              (std::vector<std::string>{
                  R"({"id":1,"jsonrpc":"2.0","method":"presence.mark_connection","params":{"caller_id":7,"online":true,"user_id":7}})",
                  R"({"id":1,"jsonrpc":"2.0","method":"presence.mark_connection","params":{"caller_id":7,"online":false,"user_id":7}})"}));

    auto again = connect(7, "alice", "?resume_from=1");
    EXPECT_EQ(again->read_text(), R"({"reason":"no_buffer","type":"resume.failed"})");
    ASSERT_TRUE(wait_for_open_sockets(1));
    events_.send_frame(stop_event("[7]"));
    EXPECT_EQ(again->read_text(), stop_text(1));
}

struct Refusal {
    const char* name;
    bool dev_mode;
    std::string target;
    std::optional<std::string> identity;  // nullopt: no header
    unsigned status;       // 101: accepted
    std::string body;
};

class Identity : public LiveEvents, public testing::WithParamInterface<Refusal> {};

TEST_P(Identity, DecidesTheUpgrade) {
    const auto& c = GetParam();
    start({{"COLLAB_AUTH_MODE", c.dev_mode ? std::optional<std::string>("dev") : std::nullopt}});
    std::vector<std::string> headers{"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
    if (c.identity) headers.push_back("X-Vorn-User: " + *c.identity);
    UnixConnection connection(ui());
    connection.send(make_request("GET", c.target, headers));
    auto reply = connection.read_reply();  // a 101 has no body
    EXPECT_EQ(reply.status, c.status);
    if (!c.body.empty()) {
        EXPECT_EQ(reply.body, c.body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Identity,
    testing::Values(Refusal{"no_identity", false, "/ws/user/7", std::nullopt, 403, "authentication required"},
                    Refusal{"unresolved", false, "/ws/user/7", "ghost", 403, "cannot resolve identity"},
                    Refusal{"mismatch", false, "/ws/user/7", "bob", 403, "user_id mismatch"},
                    Refusal{"match", false, "/ws/user/7", "alice", 101, ""},
                    Refusal{"empty_identity_is_given", false, "/ws/user/7", "", 403, "cannot resolve identity"},
                    Refusal{"dev_no_identity", true, "/ws/user/12345", std::nullopt, 101, ""},
                    Refusal{"dev_unresolved", true, "/ws/user/7", "ghost", 101, ""},
                    Refusal{"dev_mismatch", true, "/ws/user/7", "bob", 403, "user_id mismatch"},
                    Refusal{"bad_path_id", false, "/ws/user/abc", "alice", 400, ""},
                    Refusal{"bad_resume_from", false, "/ws/user/7?resume_from=x", "alice", 400, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveEvents, RefusalsAreLoggedAndBadQueriesNeverReachTheBackend) {
    start();
    auto status_of = [&](const std::string& target, std::vector<std::string> headers) {
        return http_get(ui(), target, headers).status;
    };
    const std::vector<std::string> upgrade{"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
    auto with = [&](std::string header) {
        auto h = upgrade;
        h.push_back(std::move(header));
        return h;
    };
    EXPECT_EQ(status_of("/ws/user/7?resume_from=x", with("X-Vorn-User: alice")), 400u);
    EXPECT_EQ(status_of("/ws/user/7", {"X-Vorn-User: alice"}), 426u);  // not an upgrade
    EXPECT_TRUE(calls("user.me").empty());

    EXPECT_EQ(status_of("/ws/user/7", with("X-Vorn-User: ghost")), 403u);
    EXPECT_EQ(status_of("/ws/user/7", with("X-Vorn-User: bob")), 403u);
    EXPECT_TRUE(logged("User WS rejected: cannot resolve identity for user=ghost"));
    EXPECT_TRUE(logged("User WS rejected: identity mismatch (path user_id=7, vorn_user=bob)"));
}

TEST_F(LiveEvents, TypingNoticesAreRelayedAsTheConnectionsUser) {
    start();
    auto ws = connect(7, "alice");
    ws->send_text(R"({"type":"typing.start","channel_id":5,"user_name":"Al"})");
    ws->send_text(R"({"type":"typing.start","channel_id":"5"})");
    ws->send_text(R"({"type":"hello"})");
    ws->send_text("not json");
    ws->send_binary(R"({"type":"typing.stop","channel_id":1})");
    ws->send_text(R"({"type":"hello","channel_id":5})");
    ws->send_text(R"({"type":"typing.start","channel_id":6})");
    ws->send_text(R"({"type":"typing.stop","channel_id":6,"user_id":99})");
    ASSERT_TRUE(wait_for_calls("typing.relay", 3));
    EXPECT_EQ(calls("typing.relay"),
              (std::vector<std::string>{
                  R"({"id":1,"jsonrpc":"2.0","method":"typing.relay","params":{"caller_id":7,"channel_id":5,"kind":"start","user_name":"Al"}})",
                  R"({"id":1,"jsonrpc":"2.0","method":"typing.relay","params":{"caller_id":7,"channel_id":6,"kind":"start","user_name":""}})",
                  R"({"id":1,"jsonrpc":"2.0","method":"typing.relay","params":{"caller_id":7,"channel_id":6,"kind":"stop","user_name":""}})"}));
    EXPECT_TRUE(logged("dropped unexpected inbound WS type kind=hello"));
    EXPECT_EQ(log().find("kind=typing"), std::string::npos);
}

TEST_F(LiveEvents, HeartbeatKeepsAnsweringSocketsAndDropsSilentOnes) {
    start({{"VORN_WS_PING_PERIOD_MS", "100"}, {"VORN_WS_PONG_WAIT_MS", "100"}});
    auto answering = connect(7, "alice");
    for (int i = 0; i < 3; ++i) {
        auto ping = answering->read_text();
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->rfind(R"({"ts":)", 0), 0u) << *ping;
        EXPECT_NE(ping->find(R"(,"type":"ping"})"), std::string::npos) << *ping;
        answering->send_text(R"({"type":"pong"})");
    }
    EXPECT_TRUE(answering->read_text());  // still open after three answered pings

    auto silent = connect(8, "bob");
    ASSERT_TRUE(silent->read_text());   // the ping it never answers
    EXPECT_FALSE(silent->read_text());  // then the service drops it
    EXPECT_TRUE(logged("WS heartbeat timeout — closing socket user_id=8"));
}

TEST_F(LiveEvents, SubscriberReconnectsAfterTheBackendClosesTheStream) {
    start();
    events_.close_connection();
    ASSERT_TRUE(events_.wait_for_connections(2));
    EXPECT_TRUE(logged("events.sock reader: clean EOF, reconnecting"));

    auto ws = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(1));
    events_.send_raw(frame(stop_event("[7]")).substr(0, 3));
    events_.send_raw(frame(stop_event("[7]")).substr(3));
    EXPECT_EQ(ws->read_text(), stop_text(1));
}

}  // namespace

namespace {

std::uint64_t seq_of(const std::string& text) { return std::stoull(text.substr(text.find(':') + 1)); }

// A burst far larger than a socket buffer: a socket that reads along and one
// that reads nothing until the burst is over both see strictly increasing
// numbers ending with the last event; the idle one skipped what it fell too
// far behind for, and keeps receiving afterwards.
TEST_F(LiveEvents, BurstsArriveInOrderAndASlowSocketSkipsWhatItMissed) {
    constexpr int kBurst = 20000;
    start();
    auto reader = connect(7, "alice");
    auto idle = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(2));

    std::vector<std::uint64_t> read_along;
    std::thread consumer([&] {
        while (read_along.empty() || read_along.back() < kBurst) {
            auto text = reader->read_text();
            if (!text) return;
            read_along.push_back(seq_of(*text));
        }
    });
    for (int i = 0; i < kBurst; ++i) events_.send_frame(stop_event("[7]"));
    consumer.join();
    ASSERT_FALSE(read_along.empty());
    EXPECT_EQ(read_along.back(), static_cast<std::uint64_t>(kBurst));
    EXPECT_TRUE(std::is_sorted(read_along.begin(), read_along.end()));
    EXPECT_EQ(std::adjacent_find(read_along.begin(), read_along.end()), read_along.end());

    std::vector<std::uint64_t> late;
    while (late.empty() || late.back() < kBurst) {
        auto text = idle->read_text();
        ASSERT_TRUE(text);
        late.push_back(seq_of(*text));
    }
    EXPECT_LT(late.size(), static_cast<std::size_t>(kBurst));  // the kernel's buffer and the ring hold less
    for (std::size_t i = 1; i < late.size(); ++i) ASSERT_LT(late[i - 1], late[i]);
    events_.send_frame(stop_event("[7]"));
    EXPECT_EQ(idle->read_text(), stop_text(kBurst + 1));
}

}  // namespace
