// A user's presence reports and the log lines a socket's own messages
// cause: reports reach the backend in the order the user's sockets came and
// went, and a socket cannot forge or flood log lines.
#include "live_fixture.hpp"

#include <atomic>
#include <future>

namespace {

using namespace vorn::test;
using namespace vorn::test::live;

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++count;
    return count;
}

// The presence calls among the backend's requests, in arrival order.
std::vector<std::string> presence_calls(const FakeBackend& backend) {
    std::vector<std::string> out;
    for (const auto& request : backend.requests())
        if (request.find(R"("method":"presence.mark_connection")") != std::string::npos)
            out.push_back(body_of(request));
    return out;
}

// While a user's offline report is still on its way, the next socket's
// online report waits for it (the socket itself is served meanwhile), and
// follows it once it is answered.
TEST(PresenceOrder, OnlineWaitsForTheOfflineInFlight) {
    ServiceProcess service(ProcessOptions{.env = {{"VORN_SESSION_GRACE_MS", "1"}}});
    std::promise<void> offline_arrived;
    std::promise<void> release_offline;
    std::shared_future<void> released = release_offline.get_future().share();
    std::atomic<bool> holding = true;
    FakeBackend backend(service.service_dir() / "rpc.sock", [&](const std::string& request) {
        if (request.find(R"("online":false)") != std::string::npos && holding.exchange(false)) {
            offline_arrived.set_value();
            released.wait_for(std::chrono::seconds(20));
        }
        return answer_rpc(request);
    });
    const std::vector<std::pair<std::string, std::string>> alice = {{"X-Vorn-User", "alice"}};

    auto first = std::make_unique<EventsWsClient>(service.ui_socket(), "/ws/user/7", alice);
    first->send_text(R"({"type":"typing.start","channel_id":5,"user_name":"a"})");
    ASSERT_TRUE(backend.wait_for_requests(3));  // user.me, online, typing
    first->close();
    ASSERT_EQ(offline_arrived.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    EventsWsClient second(service.ui_socket(), "/ws/user/7", alice);
    second.send_text(R"({"type":"typing.stop","channel_id":5})");
    ASSERT_TRUE(backend.wait_for_requests(5));  // user.me, typing
    EXPECT_EQ(presence_calls(backend).size(), 1u) << "the online report did not wait for the offline one";

    release_offline.set_value();
    ASSERT_TRUE(backend.wait_for_requests(7));
    const auto calls = presence_calls(backend);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].find(R"("online":true)"), std::string::npos);
    EXPECT_NE(calls[1].find(R"("online":false)"), std::string::npos);
    EXPECT_NE(calls[2].find(R"("online":true)"), std::string::npos);
}

// A line break in a message's type stays inside its own log line, escaped;
// a socket repeating it gets a few lines and then one count.
TEST(LogLines, ASocketCannotForgeOrFloodLogLines) {
    ServiceProcess service;
    FakeBackend backend(service.service_dir() / "rpc.sock", answer_rpc);
    const std::string forged = "INFO connected to events.sock path=/forged";
    {
        EventsWsClient socket(service.ui_socket(), "/ws/user/7", {{"X-Vorn-User", "alice"}});
        for (int i = 0; i < 200; ++i) socket.send_text(R"({"type":"x\n)" + forged + R"(\u0001","channel_id":5})");
        socket.close();
    }
    ASSERT_TRUE(service.process().wait_for_stdout(
        "dropped unexpected inbound WS type \xE2\x80\xA6 and 195 more in the last 10 s"));
    const std::string log = service.process().stdout_text();
    EXPECT_EQ(count_of(log, "\n" + forged), 0u) << log;
    EXPECT_EQ(count_of(log, "kind=x\\n" + forged + "\\x01\n"), 5u) << log;
}

}  // namespace
