// Faults injected around the real service: a backend that never answers or
// dies mid-reply, clients that hang up or stall, connections above the cap
// and a process out of descriptors. The service runs with short limits, so
// every case ends in well under a second of waiting.
#include "support/fake_backend.hpp"
#include "support/fake_events_socket.hpp"
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"ok\":true}";

// Open descriptors of a process.
std::size_t open_descriptors(pid_t pid) {
    const fs::path folder = fs::path("/proc") / std::to_string(pid) / "fd";
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Waits, up to 5 s, until a process holds at most `limit` descriptors: a
// connection's socket closes a moment after the exchange it was waiting on,
// when its task has unwound, and nothing announces that moment.
std::size_t descriptors_settled_to(pid_t pid, std::size_t limit) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::size_t open = open_descriptors(pid);
    while (open > limit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        open = open_descriptors(pid);
    }
    return open;
}

// Brings the service to the descriptors it keeps while idle, so that a test
// can count them: its event reader connected to a stand-in (no reconnect
// attempts). Nothing else is needed: every I/O thread's poller and timer
// exist from the start, whatever the traffic since.
std::unique_ptr<FakeEventsSocket> settle_descriptors(ServiceProcess& service) {
    auto events = std::make_unique<FakeEventsSocket>(service.service_dir() / "events.sock");
    EXPECT_TRUE(events->wait_for_connections(1));
    return events;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++count;
    return count;
}

ProcessOptions with_env(std::map<std::string, std::optional<std::string>> env) {
    ProcessOptions options;
    options.env = std::move(env);
    return options;
}

// The ways the service reaches the backend for a browser: the relay, the
// attachment download and the identity check of a WebSocket upgrade.
struct BackendCaller {
    const char* name;
    std::string request;
    unsigned failure_status;  // the answer when the backend fails
    std::string failure_body;
};

std::vector<BackendCaller> backend_callers(std::string_view timeout_text) {
    return {
        {"rpc", make_request("POST", "/rpc", {}, R"({"jsonrpc":"2.0","id":1,"method":"x","params":{}})"), 502,
         std::string(timeout_text)},
        {"attachment", make_request("GET", "/api/attachment/7"), 502, std::string(timeout_text)},
        {"websocket upgrade",
         make_request("GET", "/ws/user/7",
                      {"X-Vorn-User: alice", "Upgrade: websocket", "Connection: Upgrade",
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"}),
         403, "cannot resolve identity"},
    };
}

// A backend that accepts and never answers (or stops halfway) costs each
// caller one bounded wait, answered with 502 "Backend timed out"; the
// service then closes its end of the exchange.
TEST(BackendDeadline, SilentOrStalledBackendIsCutOffAndAnswered) {
    ServiceProcess service(with_env({{"VORN_BACKEND_TIMEOUT_MS", "300"}}));
    const fs::path rpc = service.service_dir() / "rpc.sock";
    const FakeBackend::Answer stalls[] = {
        FakeBackend::silent(),
        FakeBackend::reply_then_hold("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"partial\":"),
        FakeBackend::reply_then_hold("HTTP/1.1 200 OK\r\nContent-"),
    };
    for (const auto& stall : stalls) {
        for (const auto& caller : backend_callers("Backend timed out")) {
            SCOPED_TRACE(caller.name + (" after " + std::to_string(stall.pieces.empty() ? 0 : stall.pieces[0].size())) +
                         " bytes");
            FakeBackend backend(rpc, stall);
            UnixConnection client(service.ui_socket());
            client.send(caller.request);
            auto reply = client.read_reply();
            EXPECT_EQ(reply.status, caller.failure_status);
            EXPECT_EQ(reply.body, caller.failure_body);
            EXPECT_TRUE(backend.wait_for_open_connections(0)) << "the service left its backend connection open";
        }
    }
    EXPECT_EQ(http_get(service.ui_socket(), "/health").status, 200u);
}

// Clients that hang up while their call waits on the backend take their
// backend exchanges with them, long before the deadline; a client that
// pipelines its next request, or only shuts down its sending side, still
// gets its answers.
TEST(BackendDeadline, ClientHangupAbandonsTheExchange) {
    ServiceProcess service(with_env({{"VORN_BACKEND_TIMEOUT_MS", "600000"}}));
    const fs::path rpc = service.service_dir() / "rpc.sock";
    const auto events = settle_descriptors(service);
    const std::size_t baseline = open_descriptors(service.process().pid());
    {
        FakeBackend backend(rpc, FakeBackend::silent());
        constexpr std::size_t kPerCaller = 50;
        std::vector<std::unique_ptr<UnixConnection>> clients;
        for (const auto& caller : backend_callers("")) {
            for (std::size_t i = 0; i < kPerCaller; ++i) {
                clients.push_back(std::make_unique<UnixConnection>(service.ui_socket()));
                clients.back()->send(caller.request);
            }
        }
        ASSERT_TRUE(backend.wait_for_requests(clients.size()));
        EXPECT_EQ(backend.open_connections(), clients.size());
        clients.clear();
        EXPECT_TRUE(backend.wait_for_open_connections(0)) << backend.open_connections() << " still open";
    }
    EXPECT_LE(descriptors_settled_to(service.process().pid(), baseline), baseline);

    FakeBackend backend(rpc, FakeBackend::reply(kOkReply));
    UnixConnection pipelining(service.ui_socket());
    pipelining.send(make_request("POST", "/rpc", {}, "{}") + make_request("POST", "/rpc", {}, "{}"));
    EXPECT_EQ(pipelining.read_reply().body, "{\"ok\":true}");
    EXPECT_EQ(pipelining.read_reply().body, "{\"ok\":true}");
    UnixConnection half_closed(service.ui_socket());
    half_closed.send(make_request("POST", "/rpc", {}, "{}", true));
    half_closed.shutdown_write();
    auto reply = half_closed.read_reply();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "{\"ok\":true}");
}

// A backend killed while it writes its reply: before the blank line, or
// short of the body length it stated, the reply is invalid (502); a body
// without a stated length is relayed as it arrived, as for any backend that
// ends its reply by closing.
TEST(BackendDeadline, BackendKilledMidReply) {
    ServiceProcess service;
    const fs::path rpc = service.service_dir() / "rpc.sock";
    const struct {
        const char* name;
        std::string sent;
        unsigned status;
        std::string body;
    } cases[] = {
        {"in the head", "HTTP/1.1 200 OK\r\nContent-Len", 502, "Invalid response from backend"},
        {"in the body", "HTTP/1.1 200 OK\r\n\r\n{\"partial\":", 200, "{\"partial\":"},
        {"in a body of stated length", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"partial\":", 502,
         "Invalid response from backend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_unique<FakeBackend>(rpc, FakeBackend::reply_then_hold(c.sent));
        UnixConnection client(service.ui_socket());
        client.send(make_request("POST", "/rpc", {}, "{}"));
        ASSERT_TRUE(backend->wait_for_held(1));
        backend.reset();  // closes every connection, as the kernel does for a killed process
        auto reply = client.read_reply();
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    FakeBackend restarted(rpc, FakeBackend::reply(kOkReply));
    EXPECT_EQ(http_request(service.ui_socket(), "POST", "/rpc", {}, "{}").body, "{\"ok\":true}");
}

class SlowClients : public testing::Test {
protected:
    SlowClients()
        : service_(with_env({{"VORN_HTTP_HEADER_TIMEOUT_MS", "300"},
                             {"VORN_HTTP_BODY_TIMEOUT_MS", "300"},
                             {"VORN_HTTP_IDLE_TIMEOUT_MS", "300"}})) {}
    ServiceProcess service_;
};

// Each stall is closed without an answer once its limit has passed.
TEST_F(SlowClients, StalledConnectionsAreClosed) {
    const struct {
        const char* name;
        std::string sent;
    } stalls[] = {
        {"nothing sent", ""},
        {"one byte of the head", "G"},
        {"head without its blank line", "GET /health HTTP/1.1\r\nHost: x\r\n"},
        {"half a body", "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"half\":"},
    };
    for (const auto& stall : stalls) {
        SCOPED_TRACE(stall.name);
        UnixConnection connection(service_.ui_socket());
        if (!stall.sent.empty()) connection.send(stall.sent);
        EXPECT_EQ(connection.read_to_end(), "");
    }
}

// The head's limit covers the whole head: a client trickling bytes does not renew it.
TEST_F(SlowClients, TricklingHeadIsClosed) {
    UnixConnection connection(service_.ui_socket());
    std::atomic<bool> closed = false;
    std::thread trickle([&] {
        const std::string head = "GET /health HTTP/1.1\r\nX-Slow: " + std::string(1000, 'a');
        try {
            for (std::size_t i = 0; i < head.size() && !closed; ++i) {
                connection.send(head.substr(i, 1));
                std::this_thread::sleep_for(20ms);  // the fault itself: one byte every 20 ms
            }
        } catch (const std::exception&) {  // the service closed the connection
        }
    });
    std::string answer;
    try {
        answer = connection.read_to_end();
    } catch (const std::exception&) {  // closed with a trickled byte unread: a reset
    }
    closed = true;
    trickle.join();
    EXPECT_EQ(answer, "");
}

// A kept-alive connection is served while it talks and closed when it falls silent.
TEST_F(SlowClients, IdleKeepAliveIsClosed) {
    UnixConnection connection(service_.ui_socket());
    for (int i = 0; i < 3; ++i) {
        connection.send(make_request("GET", "/health"));
        EXPECT_EQ(connection.read_reply().status, 200u);
    }
    EXPECT_EQ(connection.read_to_end(), "");
}

// 1,000 clients that connect, start a request and then vanish without
// closing: the service closes every one of them and is back to the
// descriptors it had, serving others all along.
TEST_F(SlowClients, ThousandVanishedClientsAreReleased) {
    const auto events = settle_descriptors(service_);
    const std::size_t baseline = open_descriptors(service_.process().pid());
    std::vector<std::unique_ptr<UnixConnection>> vanished;
    for (int i = 0; i < 1000; ++i) {
        vanished.push_back(std::make_unique<UnixConnection>(service_.ui_socket()));
        if (i % 2 == 0) vanished.back()->send("GET /health HTTP/1.1\r\nHo");
    }
    EXPECT_EQ(http_get(service_.ui_socket(), "/health").status, 200u);
    for (auto& connection : vanished) EXPECT_EQ(connection->read_to_end(), "");
    EXPECT_LE(open_descriptors(service_.process().pid()), baseline);
}

// A started service holds the descriptors it will hold idle after any
// traffic: a burst of connections spread over every I/O thread leaves none
// behind, with few threads and with many, whatever the machine's CPUs.
TEST(Descriptors, FixedFromTheStartWhateverTheThreads) {
    for (const char* threads : {"2", "15"}) {
        SCOPED_TRACE(std::string("VORN_IO_THREADS=") + threads);
        ServiceProcess service(with_env({{"VORN_IO_THREADS", threads}}));
        const auto events = settle_descriptors(service);
        const pid_t pid = service.process().pid();
        const std::size_t at_start = open_descriptors(pid);
        {
            std::vector<std::unique_ptr<UnixConnection>> burst;
            for (int i = 0; i < 64; ++i) {
                burst.push_back(std::make_unique<UnixConnection>(service.ui_socket()));
                burst.back()->send(make_request("GET", "/health"));
            }
            for (auto& connection : burst) EXPECT_EQ(connection->read_reply().status, 200u);
        }
        EXPECT_EQ(descriptors_settled_to(pid, at_start), at_start);
    }
}

// Above the cap a new connection is closed at once, logged once for the
// whole run of refusals; once a connection ends, new ones are served again.
TEST(ConnectionCap, ConnectionsAboveTheCapAreClosedAtOnce) {
    ServiceProcess service(with_env({{"VORN_MAX_CONNECTIONS", "4"}}));
    std::vector<std::unique_ptr<UnixConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<UnixConnection>(service.ui_socket()));
        held.back()->send(make_request("GET", "/health"));
        ASSERT_EQ(held.back()->read_reply().status, 200u);
    }
    for (int i = 0; i < 3; ++i) {
        UnixConnection refused(service.ui_socket());
        EXPECT_EQ(refused.read_to_end(), "");
    }
    ASSERT_TRUE(service.process().wait_for_stdout("connection limit reached"));
    EXPECT_EQ(occurrences(service.process().stdout_text(), "connection limit reached"), 1u);

    held.pop_back();
    // The freed place is seen once the service has noticed the close: each
    // attempt is answered or refused at once.
    bool served = false;
    for (int attempt = 0; attempt < 1000 && !served; ++attempt) {
        UnixConnection next(service.ui_socket());
        try {
            next.send(make_request("GET", "/health", {}, {}, true));
            served = next.read_to_end().starts_with("HTTP/1.1 200");
        } catch (const std::exception&) {  // refused with the request unread: a reset
        }
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(service.process().wait_for_stdout("below the connection limit again refused="));
}

// Out of descriptors, the accept loop pauses with one log line instead of
// spinning, keeps serving the connections it holds, and takes the waiting
// ones as soon as descriptors are free again.
TEST(DescriptorExhaustion, AcceptPausesAndRecovers) {
    ServiceProcess service;
    const auto events = settle_descriptors(service);
    const pid_t pid = service.process().pid();
    const std::size_t baseline = open_descriptors(pid);
    rlimit tight{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &tight), 0);
    const rlimit original = tight;
    constexpr std::size_t kRoom = 4;
    tight.rlim_cur = baseline + kRoom;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);

    std::vector<std::unique_ptr<UnixConnection>> clients;
    // As many wait as will fit once the first ones go: one run of failed accepts.
    for (std::size_t i = 0; i < 2 * kRoom; ++i) {
        clients.push_back(std::make_unique<UnixConnection>(service.ui_socket()));
        clients.back()->send(make_request("GET", "/health"));
    }
    for (std::size_t i = 0; i < kRoom; ++i) EXPECT_EQ(clients[i]->read_reply().status, 200u);
    ASSERT_TRUE(service.process().wait_for_stdout("accept failed, pausing"));
    // The held connections are still served meanwhile.
    clients[0]->send(make_request("GET", "/health"));
    EXPECT_EQ(clients[0]->read_reply().status, 200u);

    // Room comes back all at once (closing the held connections one by one
    // could let a retry take one waiter and fail on the next: a second run).
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &original, nullptr), 0);
    for (std::size_t i = kRoom; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clients[i]->read_reply().status, 200u);
    }
    EXPECT_TRUE(service.process().wait_for_stdout("accepting again failed_accepts="));
    EXPECT_EQ(occurrences(service.process().stdout_text(), "accept failed, pausing"), 1u);
    clients.clear();
    EXPECT_EQ(http_get(service.ui_socket(), "/health").status, 200u);
}

// A limit that is not a positive whole number stops the start, naming the variable.
TEST(LimitSettings, InvalidValueStopsTheStart) {
    TempDir dir;
    ChildProcess process(
        ProcessOptions{.env = {{"VORN_SOCKET_DIR", dir.path().string()}, {"VORN_BACKEND_TIMEOUT_MS", "30s"}}});
    EXPECT_EQ(process.wait_exit(), 1);
    EXPECT_NE(process.stderr_text().find("Error: VORN_BACKEND_TIMEOUT_MS"), std::string::npos) << process.stderr_text();
    EXPECT_FALSE(fs::exists(dir.path() / "vorn_assistance" / "ui.sock"));
}

}  // namespace
