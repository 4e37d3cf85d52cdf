// The stop on SIGTERM, against the real binary: calls under way when the
// signal comes are all answered, later connects find no socket (a router
// sends them elsewhere, nothing sent), live sockets are told 1001 "going
// away", systemd hears STOPPING=1, the process ends 0 as soon as nothing is
// left open; a second signal ends it at once.
#include "integration/live_fixture.hpp"
#include "support/notify_receiver.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>

namespace {

using namespace vorn::test;
using namespace vorn::test::live;
using namespace std::chrono_literals;

const std::string kOk =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":1}";

// Holds the calls of method "slow" until opened; answers every other at once.
class Gate {
public:
    FakeBackend::Answer answer(const std::string& request) {
        if (request.find(R"("method":"slow")") == std::string::npos) return FakeBackend::reply(kOk);
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return FakeBackend::reply(kOk);
    }
    bool wait_for_held(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return held_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};

// What happened to one call.
enum class Outcome { Answered, NotConnected, Failed };

// One POST /rpc on a fresh connection. A connect that fails is no failed
// call: nothing was sent, and a router tries the next instance.
Outcome call(const std::filesystem::path& socket, const std::string& method, std::string* detail) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    const int connect_error = errno;
    ::close(fd);
    if (!connected) {
        if (connect_error == ENOENT || connect_error == ECONNREFUSED) return Outcome::NotConnected;
        *detail = std::string("connect: ") + std::strerror(connect_error);
        return Outcome::Failed;
    }
    try {
        UnixConnection connection(socket);
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":{}})";
        connection.send(
            make_request("POST", "/rpc", {"X-Vorn-User: alice", "Content-Type: application/json"}, body, true));
        const auto reply = connection.read_reply();
        if (reply.status == 200 && reply.body.find("\"result\":1") != std::string::npos) return Outcome::Answered;
        *detail = "status " + std::to_string(reply.status) + ": " + reply.body;
    } catch (const std::exception& error) {
        // The connect above may have been the last one served; this one then finds no socket.
        if (std::string(error.what()).find("connect to") != std::string::npos) return Outcome::NotConnected;
        *detail = error.what();
    }
    return Outcome::Failed;
}

struct Tally {
    std::atomic<int> answered{0};
    std::mutex mutex;
    std::vector<std::string> failures;

    // Calls until the socket is gone; false when a call failed.
    void run(const std::filesystem::path& socket, const std::string& method) {
        for (;;) {
            std::string detail;
            switch (call(socket, method, &detail)) {
            case Outcome::Answered: ++answered; continue;
            case Outcome::NotConnected: return;
            case Outcome::Failed: {
                std::lock_guard lock(mutex);
                failures.push_back(method + ": " + detail);
                return;
            }
            }
        }
    }
};

// Calls under way at the signal: four held in the backend, four clients
// calling as fast as they can. Every call is answered or never connected.
TEST(GracefulStop, SigtermUnderLoadFailsNoCall) {
    TempDir dir;
    Gate gate;
    FakeBackend backend(dir.path() / "vorn_assistance/rpc.sock",
                        [&](const std::string& request) { return gate.answer(request); });
    NotifyReceiver manager((dir.path() / "notify").string());
    ServiceProcess service(ProcessOptions{.env = {{"VORN_SOCKET_DIR", dir.path().string()},
                                                  {"NOTIFY_SOCKET", manager.name()},
                                                  {"VORN_DRAIN_TIMEOUT_MS", "60000"}}});
    ASSERT_EQ(manager.receive(), "READY=1");
    const auto socket = dir.path() / "vorn_assistance/ui.sock";
    // A kept-alive connection idle at the signal: closed then, not waited for.
    UnixConnection idle(socket);
    idle.send(make_request("GET", "/health"));
    ASSERT_EQ(idle.read_reply().status, 200u);

    Tally tally;
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) clients.emplace_back([&] { tally.run(socket, "slow"); });
    for (int i = 0; i < 4; ++i) clients.emplace_back([&] { tally.run(socket, "fast"); });
    ASSERT_TRUE(gate.wait_for_held(4));
    for (const int start = tally.answered; tally.answered < start + 50;) std::this_thread::yield();

    ::kill(service.process().pid(), SIGTERM);
    EXPECT_EQ(manager.receive(), "STOPPING=1");
    ASSERT_TRUE(service.process().wait_for_stdout("stopping signal=15"));
    gate.open();
    for (auto& client : clients) client.join();

    EXPECT_EQ(tally.failures, std::vector<std::string>{});
    EXPECT_EQ(idle.read_to_end(), "");
    // Ends as soon as the last call is answered, long before the drain time.
    EXPECT_EQ(service.process().wait_exit(20s), 0) << service.process().stdout_text();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_TRUE(service.process().wait_for_stdout("stopped elapsed_ms="));
}

// Every live socket is closed with 1001 "going away" within the window, and
// the process then ends 0.
TEST_F(LiveEvents, AStopClosesEveryLiveSocketWithGoingAway) {
    start({{"VORN_GOING_AWAY_WINDOW_MS", "500"}});
    std::vector<std::unique_ptr<EventsWsClient>> sockets;
    for (int i = 0; i < 3; ++i) sockets.push_back(connect(7, "alice"));
    for (int i = 0; i < 2; ++i) sockets.push_back(connect(8, "bob"));
    ASSERT_TRUE(wait_for_open_sockets(5));

    ::kill(service_->process().pid(), SIGTERM);
    for (auto& socket : sockets) {
        EXPECT_EQ(socket->read_text(), std::nullopt);
        EXPECT_EQ(socket->close_reason(), (std::pair<std::uint16_t, std::string>{1001, "going away"}));
    }
    EXPECT_EQ(service_->process().wait_exit(20s), 0);
}

// Sessions whose sockets have ended keep their grace no longer than the
// process: a stop reports their users offline before it ends, and so it
// does the users whose sockets it closed.
TEST_F(LiveEvents, AStopReportsOfflineTheUsersOfSessionsInTheirGrace) {
    start({{"VORN_GOING_AWAY_WINDOW_MS", "100"}, {"VORN_SESSION_GRACE_MS", "600000"}});
    auto alice = connect(7, "alice");
    auto bob = connect(8, "bob");
    ASSERT_TRUE(wait_for_open_sockets(2));
    alice->close();
    ASSERT_TRUE(wait_for_open_sockets(1));
    EXPECT_EQ(offline_reports(), 0u);  // alice's session is in its grace

    ::kill(service_->process().pid(), SIGTERM);
    EXPECT_EQ(bob->read_text(), std::nullopt);
    EXPECT_EQ(service_->process().wait_exit(20s), 0);
    std::vector<std::string> offline;
    for (const auto& call : calls("presence.mark_connection"))
        if (call.find(R"("online":false)") != std::string::npos) offline.push_back(call);
    ASSERT_EQ(offline.size(), 2u);
    std::sort(offline.begin(), offline.end());
    EXPECT_NE(offline[0].find(R"("caller_id":7)"), std::string::npos);
    EXPECT_NE(offline[1].find(R"("caller_id":8)"), std::string::npos);
}

// A second signal does not wait for the call still under way.
TEST(GracefulStop, ASecondSignalEndsAtOnce) {
    ServiceProcess service;
    FakeBackend backend(service.service_dir() / "rpc.sock", FakeBackend::silent());
    UnixConnection waiting(service.ui_socket());
    waiting.send(make_request("POST", "/rpc", {"X-Vorn-User: alice"}, R"({"jsonrpc":"2.0","id":1,"method":"m"})"));
    ASSERT_TRUE(backend.wait_for_held(1));

    ::kill(service.process().pid(), SIGTERM);
    ASSERT_TRUE(service.process().wait_for_stdout("stopping signal=15"));
    ::kill(service.process().pid(), SIGTERM);
    // Well within the default 25 s drain.
    EXPECT_EQ(service.process().wait_exit(5s), 128 + SIGTERM);
    EXPECT_TRUE(service.process().wait_for_stdout("second signal, ending now signal=15"));
}

}  // namespace
