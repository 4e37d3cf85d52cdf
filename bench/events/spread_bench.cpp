#include "events/spread_bench.hpp"

#include "events/event_feed.hpp"
#include "events/fleet_workers.hpp"
#include "load/latency.hpp"
#include "load/process_stats.hpp"
#include "support/child_process.hpp"
#include "support/unix_socket.hpp"

#include <fmt/core.h>

#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace bench {

namespace fs = std::filesystem;

namespace {

// The router for the run through nginx: the users' sockets hashed over the
// instances as the packaged snippet's example does (here on the path, which
// names the user: the bench runs without sign-in). Each proxied socket holds
// two descriptors in one worker, whose limit is 20,000 here.
void write_router_conf(const fs::path& dir, std::size_t instances, int workers, const fs::path& sockets) {
    fs::create_directories(dir / "tmp");
    std::ofstream conf(dir / "nginx.conf");
    conf << "worker_processes " << workers << ";\nuser root;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
         << (dir / "error.log").string() << " warn;\nworker_rlimit_nofile 20000;\n"
         << "events { worker_connections 20000; use epoll; }\nhttp {\n    access_log off;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "    " << temp << "_temp_path " << (dir / "tmp" / temp).string() << ";\n";
    conf << "    upstream vorn_ui {\n        hash $uri consistent;\n";
    for (std::size_t i = 1; i <= instances; ++i)
        conf << "        server unix:" << (sockets / fmt::format("ui-{}.sock", i)).string() << " max_fails=0;\n";
    conf << "    }\n    server {\n        listen unix:" << (dir / "router.sock").string() << ";\n"
         << "        location /ws/ {\n            proxy_pass http://vorn_ui;\n            proxy_http_version 1.1;\n"
         << "            proxy_set_header Upgrade $http_upgrade;\n            proxy_set_header Connection upgrade;\n"
         << "            proxy_read_timeout 1h;\n            proxy_send_timeout 1h;\n        }\n    }\n}\n";
}

// The children of a process (nginx's workers), from /proc.
std::vector<int> children_of(int pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> result;
    for (int child = 0; list >> child;) result.push_back(child);
    return result;
}

// Live sockets of one instance, as its /health reports them.
long long open_sockets(const fs::path& socket) {
    const auto reply =
        vorn::test::exchange(socket.string(), "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string_view key = "\"active_ws_connections\":";
    const auto at = reply.find(key);
    return at == std::string::npos ? -1 : std::stoll(reply.substr(at + key.size()));
}

std::size_t rss_sum(const std::vector<int>& pids) {
    std::size_t sum = 0;
    for (const int pid : pids) sum += rss_bytes(pid);
    return sum;
}

}  // namespace

int run_spread(const SpreadOptions& options) {
    char folder_template[] = "/tmp/vorn-events-spread-XXXXXX";
    const fs::path folder = ::mkdtemp(folder_template);
    const fs::path sockets = folder / "vorn_assistance";
    fs::create_directories(sockets);
    EventFeed feed((sockets / "events.sock").string());

    std::vector<std::unique_ptr<vorn::test::ChildProcess>> services;
    std::vector<int> service_pids;
    for (std::size_t i = 1; i <= options.instances; ++i) {
        services.push_back(std::make_unique<vorn::test::ChildProcess>(vorn::test::ProcessOptions{
            .env = {{"VORN_SOCKET_DIR", folder.string()},
                    {"VORN_UI_SOCKET_NAME", fmt::format("ui-{}.sock", i)},
                    {"COLLAB_AUTH_MODE", "dev"},
                    {"SPDLOG_LEVEL", "warn"},
                    {"VORN_GOING_AWAY_WINDOW_MS", "1000"}},
            .binary = options.service,
            .log_path = folder / fmt::format("service-{}.log", i),
            .stop_signal = SIGTERM,
        }));
        service_pids.push_back(services.back()->pid());
    }
    for (std::size_t i = 1; i <= options.instances; ++i)
        if (!vorn::test::wait_for_socket((sockets / fmt::format("ui-{}.sock", i)).string(), std::chrono::seconds(30))) {
            fmt::print(stderr, "instance {} did not start; see {}\n", i, folder.string());
            return 1;
        }
    if (!feed.accept(30, options.instances)) {
        fmt::print(stderr, "not every instance connected to events.sock\n");
        return 1;
    }

    std::unique_ptr<vorn::test::ChildProcess> router;
    const fs::path router_dir = folder / "router";
    if (options.through_router) {
        write_router_conf(router_dir, options.instances, options.router_workers, sockets);
        router = std::make_unique<vorn::test::ChildProcess>(vorn::test::ProcessOptions{
            .args = {"-p", router_dir.string(), "-c", (router_dir / "nginx.conf").string(), "-e",
                     (router_dir / "error.log").string(), "-g", "daemon off;"},
            .binary = "/usr/sbin/nginx",
            .log_path = router_dir / "nginx.out",
            .stop_signal = SIGTERM,
        });
        if (!vorn::test::wait_for_socket((router_dir / "router.sock").string(), std::chrono::seconds(20))) {
            fmt::print(stderr, "nginx did not start; see {}\n", (router_dir / "error.log").string());
            return 1;
        }
    }

    // Users 1..S, one socket each; directly, user u goes to instance (u - 1) mod N.
    std::vector<FleetWorkers::Share> shares;
    std::vector<std::uint64_t> all_users(options.sockets);
    for (std::size_t u = 0; u < options.sockets; ++u) all_users[u] = u + 1;
    auto split = [&](const std::string& socket, const std::vector<std::uint64_t>& users) {
        for (std::size_t from = 0; from < users.size(); from += options.per_process) {
            const auto to = std::min(users.size(), from + options.per_process);
            shares.push_back({socket, std::vector<std::uint64_t>(users.begin() + static_cast<std::ptrdiff_t>(from),
                                                                 users.begin() + static_cast<std::ptrdiff_t>(to))});
        }
    };
    if (options.through_router) {
        split((router_dir / "router.sock").string(), all_users);
    } else {
        for (std::size_t i = 0; i < options.instances; ++i) {
            std::vector<std::uint64_t> users;
            for (std::size_t u = i; u < options.sockets; u += options.instances) users.push_back(all_users[u]);
            split((sockets / fmt::format("ui-{}.sock", i + 1)).string(), users);
        }
    }
    feed.set_recipients(all_users);

    const std::size_t rss_before = rss_sum(service_pids);
    auto workers = std::make_unique<FleetWorkers>(shares);
    const auto opened = workers->open(300);
    fmt::print(
        "== events spread: {} sockets over {} instances{}, {} client processes: {} open, {} refused by the "
        "service or router, {} failed, {} over a client process's descriptor limit\n",
        options.sockets, options.instances,
        options.through_router ? fmt::format(" through nginx ({} workers)", options.router_workers) : "", shares.size(),
        opened.open, opened.refused, opened.failed, opened.over_own_limit);
    if (opened.open == 0) return 1;

    // Markers until every socket has seen one (each asks every worker, which
    // waits up to 200 ms): every marker stays in each user's replay ring.
    std::uint64_t next_event = 1;
    std::size_t seen = 0;
    for (auto deadline = now_ns() + 120'000'000'000ULL; seen < opened.open && now_ns() < deadline;) {
        feed.send(next_event++);
        seen = workers->sockets_seen();
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // settle before reading memory
    const std::size_t rss_after = rss_sum(service_pids);
    const double per_socket =
        static_cast<double>(rss_after - std::min(rss_after, rss_before)) / static_cast<double>(opened.open);
    fmt::print(
        "  {} of {} sockets had joined their session after {} marker events; services' memory: RSS {:.1f} MB "
        "before, {:.1f} MB after: {:.2f} KB per socket\n",
        seen, opened.open, next_event - 1, static_cast<double>(rss_before) / 1e6, static_cast<double>(rss_after) / 1e6,
        per_socket / 1024);
    std::string spread_text;
    for (std::size_t i = 1; i <= options.instances; ++i) {
        const auto count = open_sockets(sockets / fmt::format("ui-{}.sock", i));
        spread_text +=
            (i > 1 ? ", " : "") + (count < 0 ? std::string("full (/health refused)") : std::to_string(count));
    }
    fmt::print("  sockets per instance: {}\n", spread_text);
    if (router) {
        const auto workers_pids = children_of(router->pid());
        fmt::print("  nginx: {} workers, RSS {:.1f} MB in all\n", workers_pids.size(),
                   static_cast<double>(rss_sum(workers_pids) + rss_bytes(router->pid())) / 1e6);
    }

    Latencies latencies;
    std::uint64_t received = 0;
    const std::vector<int> clients = workers->pids();
    const double cpu_before = cpu_seconds(service_pids);
    const double client_cpu_before = cpu_seconds(clients);
    const auto phase_start = now_ns();
    for (int i = 0; i < options.broadcasts; ++i) {
        const auto id = next_event++;
        feed.send(id);
        received += workers->collect(id, options.collect_timeout_ms, latencies);
    }
    const double cpu = cpu_seconds(service_pids) - cpu_before;
    const double client_cpu = cpu_seconds(clients) - client_cpu_before;
    const double phase_seconds = static_cast<double>(now_ns() - phase_start) / 1e9;
    const std::uint64_t expected = static_cast<std::uint64_t>(options.broadcasts) * opened.open;
    Summary summary;
    latencies.summarize(summary);
    fmt::print(
        "  one event to all, {} times: delivered {}/{} missing after {} s {}  p50 {:.2f} ms  p99 {:.2f} ms  max {:.2f} "
        "ms  "
        "services' CPU {:.2f} us/delivery\n",
        options.broadcasts, received, expected, options.collect_timeout_ms / 1000,
        expected - std::min(expected, received), summary.p50_us / 1000, summary.p99_us / 1000, summary.max_us / 1000,
        received ? cpu * 1e6 / static_cast<double>(received) : 0.0);
    // On shared cores the clients' reading is part of every latency: their
    // CPU beside the services' tells how much of the wall time was theirs.
    fmt::print("  CPU over the {:.1f} s of the broadcasts: services {:.2f} s, client processes {:.2f} s\n",
               phase_seconds, cpu, client_cpu);
    if (!options.results_file.empty()) {
        std::ofstream results(options.results_file, std::ios::app);
        const auto label = fmt::format("{} sockets, {} instances{}", options.sockets, options.instances,
                                       options.through_router ? ", through nginx" : "");
        results << "spread\t" << label << '\t' << opened.open << '\t' << fmt::format("{:.2f}", per_socket / 1024)
                << '\t' << received << '/' << expected << '\t' << fmt::format("{:.2f}", summary.p50_us / 1000) << '\t'
                << fmt::format("{:.2f}", summary.p99_us / 1000) << '\t' << fmt::format("{:.2f}", summary.max_us / 1000)
                << '\t' << fmt::format("{:.2f}", received ? cpu * 1e6 / static_cast<double>(received) : 0.0) << '\t'
                << fmt::format("{:.2f}", client_cpu) << '\n';
    }
    workers.reset();  // the sockets close before the services stop
    router.reset();
    services.clear();
    std::error_code ignored;
    if (std::getenv("VORN_BENCH_KEEP"))
        fmt::print("  logs kept in {}\n", folder.string());
    else
        fs::remove_all(folder, ignored);
    return 0;
}

}  // namespace bench
