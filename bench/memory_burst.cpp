// The service's resident memory around two bursts, for one or more builds of
// the service in the same run (e.g. before and after a change):
//   - bodies: N clients each send a /rpc body (10 MiB, or --body-mib) at once, R times; RSS at
//     start, at the peak and once the service is idle after each burst;
//   - claimed: C calls whose backend reply states Content-Length: 256 MiB and
//     then stalls; RSS while they wait.
//   - sessions: U users online, one socket each (none of them reading), are
//     sent E direct messages of K KiB each; RSS with the sockets open, at the
//     peak, once the burst is fanned out, at idle with the sockets still open,
//     and after they closed, each time once memory had time to be given back
//     (--sessions-only runs only this).
// Example:
//   memory_burst --binary new=build/vorn_assistance_ui --binary old=/tmp/old/vorn_assistance_ui
#include "support/events_ws_client.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_events_socket.hpp"
#include "support/service_process.hpp"
#include "support/unix_http.hpp"

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vorn::test;
using namespace std::chrono_literals;

// "VmRSS: 20480 kB" gives 20.0: stod skips the leading blanks and stops before the unit. A process
// whose status file can't be read counts as 0.
double resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    return 0;
}

struct Service {
    std::unique_ptr<ServiceProcess> service;
    std::filesystem::path ui() const { return service->ui_socket(); }
    std::filesystem::path rpc() const { return service->service_dir() / "rpc.sock"; }
    pid_t pid() const { return service->process().pid(); }

    explicit Service(const std::string& binary, std::map<std::string, std::optional<std::string>> env = {}) {
        ProcessOptions options;
        options.binary = binary;
        options.env = std::move(env);
        options.env["VORN_BACKEND_TIMEOUT_MS"] = "120000";
        service = std::make_unique<ServiceProcess>(options);
        for (int i = 0; i < 8; ++i) http_get(ui(), "/health");
    }
};

// Samples RSS every 10 ms while `work` runs; the largest sample.
template <class Work> double peak_during(pid_t pid, Work&& work) {
    std::atomic<bool> done = false;
    double peak = resident_mib(pid);
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, resident_mib(pid));
            std::this_thread::sleep_for(10ms);
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(peak, resident_mib(pid));
}

void bodies(const std::string& name, const std::string& binary, int clients, int rounds, int body_mib) {
    Service service(binary);
    FakeBackend backend(service.rpc(),
                        FakeBackend::reply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}"));
    const pid_t pid = service.pid();
    const double start = resident_mib(pid);
    const std::string body = "\"" + std::string((static_cast<std::size_t>(body_mib) << 20) - 2, 'x') + "\"";
    int ok = 0, busy = 0;
    double peak = 0;
    std::vector<double> idle;
    for (int round = 0; round < rounds; ++round) {
        peak = std::max(peak, peak_during(pid, [&] {
                            std::vector<std::thread> senders;
                            std::atomic<int> ok_count = 0, busy_count = 0;
                            for (int i = 0; i < clients; ++i)
                                senders.emplace_back([&] {
                                    try {
                                        const auto status = http_request(service.ui(), "POST", "/rpc", {}, body).status;
                                        (status == 200 ? ok_count : busy_count)++;
                                    } catch (const std::exception&) {
                                        busy_count++;
                                    }
                                });
                            for (auto& sender : senders) sender.join();
                            ok += ok_count;
                            busy += busy_count;
                        }));
        // Idle: a few requests on every thread, then the figure.
        for (int i = 0; i < 8; ++i) http_get(service.ui(), "/health");
        idle.push_back(resident_mib(pid));
    }
    std::string idle_text;
    for (const double figure : idle) idle_text += fmt::format(" {:.1f}", figure);
    fmt::print(
        "{:<8} bodies  {} x {:>3} x {} MiB: start {:7.1f} MiB  peak {:7.1f} MiB  idle after each round{} MiB  (200: "
        "{}, other: {})\n",
        name, rounds, clients, body_mib, start, peak, idle_text, ok, busy);
}

// Measures whether memory follows the length a reply claims or the bytes that arrive. RSS counts
// only pages in use, so address space that is reserved but never written doesn't show.
void claimed(const std::string& name, const std::string& binary, int calls) {
    Service service(binary);
    const pid_t pid = service.pid();
    const double start = resident_mib(pid);
    double during = 0;
    {
        // The header claims 268435456 bytes, which is 256 * 1024 * 1024, but only 8192 follow. The
        // inner scope ends the connections first and then the backend, while the service still
        // runs.
        FakeBackend backend(service.rpc(),
                            FakeBackend::reply_then_hold("HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n\r\n" +
                                                         std::string(8192, 'x')));
        std::vector<std::unique_ptr<UnixConnection>> clients;
        for (int i = 0; i < calls; ++i) {
            clients.push_back(std::make_unique<UnixConnection>(service.ui()));
            // Only sends and doesn't read a reply, so this one thread can have all calls open
            // together.
            clients.back()->send(make_request("POST", "/rpc", {}, "{}"));
        }
        // The reading must wait until the backend holds all the calls; earlier it would miss some
        // of them.
        backend.wait_for_held(static_cast<std::size_t>(calls));
        for (int i = 0; i < 8; ++i) http_get(service.ui(), "/health");
        during = resident_mib(pid);
    }
    fmt::print("{:<8} claimed {:>3} x 256 MiB stalled: start {:7.1f} MiB  while waiting {:7.1f} MiB\n", name, calls,
               start, during);
}

void sessions(const std::string& name, const std::string& binary, int users, int events, int event_kib) {
    Service service(binary, {{"COLLAB_AUTH_MODE", "dev"}, {"VORN_SESSION_GRACE_MS", "1"}});
    FakeEventsSocket stream(service.service->service_dir() / "events.sock");  // reached on the reader's next attempt
    FakeBackend backend(service.rpc(),
                        FakeBackend::reply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}"));
    stream.wait_for_connections(1, 40s);
    const pid_t pid = service.pid();
    const double start = resident_mib(pid);
    std::vector<std::unique_ptr<EventsWsClient>> sockets;
    for (int user = 1; user <= users; ++user)
        sockets.push_back(std::make_unique<EventsWsClient>(service.ui(), "/ws/user/" + std::to_string(user)));
    EventsWsClient reader(service.ui(), "/ws/user/0");  // tells when the burst has been fanned out
    for (int i = 0; i < 8; ++i) http_get(service.ui(), "/health");
    const double open = resident_mib(pid);
    const std::string text(static_cast<std::size_t>(event_kib) * 1024, 'x');
    double after_burst = 0;
    const double peak = peak_during(pid, [&] {
        for (int e = 0; e < events; ++e)
            for (int user = 1; user <= users; ++user)
                stream.send_frame(R"({"recipients":[)" + std::to_string(user) +
                                  R"(],"event":{"type":"message.created","message":{"t":")" + text + "\"}}}");
        stream.send_frame(R"({"recipients":[0],"event":{"type":"typing.stop","channel_id":1,"user_id":1}})");
        reader.read_text();
        after_burst = resident_mib(pid);
    });
    // Idle with the sockets still open, once memory had time to be given back.
    std::this_thread::sleep_for(12s);
    const double idle_open = resident_mib(pid);
    sockets.clear();
    reader.close();
    // The sessions end with their grace; the memory return looks every 5 s.
    std::this_thread::sleep_for(12s);
    for (int i = 0; i < 8; ++i) http_get(service.ui(), "/health");
    const double after_close = resident_mib(pid);
    const double sent_mib = static_cast<double>(users) * events * event_kib / 1024;
    fmt::print(
        "{:<8} sessions {:>4} users x {} x {} KiB ({:.0f} MiB sent): start {:6.1f}  sockets open {:6.1f}  peak {:7.1f}"
        "  after the burst {:7.1f}  idle {:7.1f} ({:.2f} MiB/user)  sockets closed {:6.1f} MiB\n",
        name, users, events, event_kib, sent_mib, start, open, peak, after_burst, idle_open, (idle_open - open) / users,
        after_close);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("RSS of the service around a burst of large bodies and of replies that claim a large length");
    std::vector<std::string> binaries;
    int clients = 50, calls = 8, rounds = 3, body_mib = 10, users = 100, events = 45, event_kib = 190;
    bool sessions_only = false;
    app.add_option("--binary", binaries, "name=path of a service build (repeatable); default: this tree's");
    app.add_option("--clients", clients, "concurrent bodies");
    app.add_option("--body-mib", body_mib, "size of each body in MiB (the /rpc limit is 34)")
        ->check(CLI::Range(1, 1024));
    app.add_option("--rounds", rounds, "bursts of bodies, one after the other");
    app.add_option("--calls", calls, "stalled replies claiming 256 MiB");
    app.add_option("--users", users, "online users for the sessions burst");
    app.add_option("--events", events, "direct messages each user is sent");
    app.add_option("--event-kib", event_kib, "size of each message in KiB");
    app.add_flag("--sessions-only", sessions_only, "run only the sessions burst");
    CLI11_PARSE(app, argc, argv);
    if (binaries.empty()) binaries.push_back(std::string("this=") + VORN_UI_BINARY);
    for (const auto& entry : binaries) {
        const auto equals = entry.find('=');
        const std::string name = entry.substr(0, equals), path = entry.substr(equals + 1);
        if (!sessions_only) {
            bodies(name, path, clients, rounds, body_mib);
            claimed(name, path, calls);
        }
        sessions(name, path, users, events, event_kib);
    }
}
