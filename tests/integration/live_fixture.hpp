// The live-event path end to end: a fake events.sock and rpc.sock, the real
// service, and WebSocket clients over its Unix socket. Shared by the tests
// of the live path and its fault tests.
#pragma once

#include "support/events_ws_client.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_events_socket.hpp"
#include "support/service_process.hpp"
#include "support/temp_dir.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test::live {

using namespace vorn::test;
using namespace std::chrono_literals;

inline std::string stop_event(const std::string& recipients, int channel = 5) {
    return R"({"recipients":)" + recipients + R"(,"event":{"type":"typing.stop","channel_id":)" +
           std::to_string(channel) + R"(,"user_id":7}})";
}
inline std::string stop_text(std::uint64_t seq, int channel = 5) {
    return R"({"seq":)" + std::to_string(seq) + R"(,"type":"typing.stop","channel_id":)" + std::to_string(channel) +
           R"(,"user_id":7})";
}

// "user.me" knows alice (7) and bob (8); every other call answers null.
inline FakeBackend::Answer answer_rpc(const std::string& request) {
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

// The number of an event message. Numbers of a session start at the clock's
// microseconds, so tests learn them from the first event of each session.
inline std::uint64_t seq_of(const std::optional<std::string>& text) {
    if (!text || text->rfind(R"({"seq":)", 0) != 0) return 0;
    return std::stoull(text->substr(7));
}

inline std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

class LiveEvents : public testing::Test {
protected:
    // Starts the service (a second call starts it anew, as a restart does)
    // and waits until it reads events.sock.
    void start(std::map<std::string, std::optional<std::string>> env = {}) {
        env["VORN_SOCKET_DIR"] = dir_.path().string();
        if (!env.contains("COLLAB_AUTH_MODE")) env["COLLAB_AUTH_MODE"] = std::nullopt;
        // Sessions end as soon as their last socket does, unless a test is about the grace.
        if (!env.contains("VORN_SESSION_GRACE_MS")) env["VORN_SESSION_GRACE_MS"] = "1";
        ProcessOptions options;
        options.env = std::move(env);
        service_.reset();
        service_ = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(events_.wait_for_connections(++events_connections_));
    }

    // Closes the service's events.sock connection the way `cut` says and
    // waits for its reconnect (a second after a clean end or a first failure).
    template <class Cut> void interrupt_events(Cut&& cut) {
        cut();
        ASSERT_TRUE(events_.wait_for_connections(++events_connections_));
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

    // Users reported offline so far: each is a session that has ended.
    std::size_t offline_reports() {
        std::size_t count = 0;
        for (const auto& call : calls("presence.mark_connection"))
            if (call.find(R"("online":false)") != std::string::npos) ++count;
        return count;
    }
    bool wait_for_offline_reports(std::size_t count) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
             rpc_.wait_for_requests(rpc_.requests().size() + 1, 50ms))
            if (offline_reports() >= count) return true;
        return false;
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
    std::size_t events_connections_ = 0;  // accepted on events.sock so far
};

}  // namespace vorn::test::live
