// Live-events benchmark: starts the service on a fresh socket folder, plays
// the backend's events.sock, opens N user WebSockets and measures
//   - service memory per open socket (RSS difference / sockets),
//   - one event to every socket: delivery latency from the write on
//     events.sock to the receipt, and lost deliveries,
//   - a fixed delivery rate, and a burst: delivered events per second.
// Example: events_bench --service build-bench/vorn_assistance_ui --sockets 10000 --per-user 1
//
// Beyond one process's descriptors (--sockets above --per-process), with
// --instances N or --through-router, only the memory and one-event-to-all
// figures are taken, with N instances and several client processes
// (events/spread_bench.hpp):
//   events_bench --service build-bench/vorn_assistance_ui --sockets 100000 --instances 6
#include "events/event_feed.hpp"
#include "events/fleet_threads.hpp"
#include "events/spread_bench.hpp"
#include "load/latency.hpp"
#include "load/process_stats.hpp"
#include "load/ws_frames.hpp"
#include "support/child_process.hpp"
#include "support/unix_socket.hpp"

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

namespace {

using bench::now_ns;

// The figures of one phase, filled by `collect` in main(). A delivery is one event on one socket,
// so 20 events to 1,000 sockets make 20,000 expected deliveries.
struct Phase {
    std::string name;
    std::uint64_t events = 0;
    std::uint64_t expected = 0;
    std::uint64_t received = 0;
    double per_second = 0;
    double service_cpu_us = 0;  // the service's CPU time per delivery
    double client_cpu_us = 0;   // the reading clients' CPU time per delivery
    bench::Summary latency;
};

// Waits a little for the clients' threads to count more.
void pause_briefly() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }

// Latencies are held in microseconds and divided by 1,000 for display. The lost count is clamped
// to zero, since the unsigned subtraction would wrap if more arrived than expected.
void print_phase(const Phase& phase) {
    fmt::print(
        "  {:<28} events {:>5}  delivered {:>8}/{:<8} lost {:>6}  {:>10.0f} deliveries/s  "
        "p50 {:>8.2f} ms  p99 {:>8.2f} ms  max {:>8.2f} ms  service CPU {:.2f} us/delivery  clients' CPU {:.2f} "
        "us/delivery\n",
        phase.name, phase.events, phase.received, phase.expected,
        phase.expected - std::min(phase.expected, phase.received), phase.per_second, phase.latency.p50_us / 1000,
        phase.latency.p99_us / 1000, phase.latency.max_us / 1000, phase.service_cpu_us, phase.client_cpu_us);
}

}  // namespace

// Either hands over to the spread benchmark or runs three phases in turn on one set of open
// sockets. Event ids come from one rising counter and are not reused, which is how a phase tells
// its own deliveries from markers and earlier phases. Each phase takes its first id, starts the
// fleet's phase, reads the CPU counters and the clock, sends, and then collects; a new phase has
// to keep that order.
int main(int argc, char** argv) {
    CLI::App app{"Live-events benchmark over Unix sockets"};
    std::string service;
    std::size_t sockets = 1000;
    std::size_t per_user = 1;
    int broadcasts = 20;
    double rate = 500000;
    double seconds = 3;
    int burst = 50;
    std::string results_file;
    std::string server_name = "vorn";
    // Half the CPUs, but at least one: hardware_concurrency() may return 0 when the number is
    // unknown, and halving 1 gives 0 as well.
    std::size_t client_threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::size_t io_threads = 0;
    app.add_option("--service", service, "The vorn_assistance_ui binary (or bench/fanout_floor)")->required();
    app.add_option("--name", server_name, "What the figures call the server");
    app.add_option("--threads", io_threads, "The server's I/O threads (VORN_IO_THREADS; 0: its default)");
    app.add_option("--client-threads", client_threads, "Threads reading the WebSockets, each on its own epoll set");
    app.add_option("--sockets", sockets, "Open WebSockets");
    app.add_option("--per-user", per_user, "WebSockets per user");
    app.add_option("--broadcasts", broadcasts, "Single events to every socket, one after another");
    app.add_option("--rate", rate, "Deliveries per second in the fixed-rate phase");
    app.add_option("--seconds", seconds, "Length of the fixed-rate phase");
    app.add_option("--burst", burst, "Events written back to back in the burst phase");
    app.add_option("--results", results_file, "Append the figures as tab-separated lines to this file");
    bench::SpreadOptions spread;
    app.add_option("--instances", spread.instances, "Instances of the service, each on its own socket")
        ->check(CLI::PositiveNumber);
    app.add_option("--per-process", spread.per_process,
                   "WebSockets per client process (a process may hold 20,000 descriptors)")
        ->check(CLI::PositiveNumber);
    app.add_flag("--through-router", spread.through_router,
                 "Connect through nginx, which hashes the users over the instances");
    app.add_option("--router-workers", spread.router_workers, "nginx worker processes for --through-router");
    app.add_option(
        "--collect-timeout-ms", spread.collect_timeout_ms,
        "With --instances: how long one event may take to reach every socket before the rest counts as missing");
    CLI11_PARSE(app, argc, argv);
    // A socket the service refused is counted, not a reason to die on its first write.
    std::signal(SIGPIPE, SIG_IGN);
    // Comes before the branch, so that it is done before either kind of run opens its sockets.
    bench::raise_descriptor_limit();
    // With the default of 18,000 per process, 18,000 sockets on one instance stay in this process
    // and 18,001 take the spread path. Several instances or the router take it whatever the socket
    // count.
    if (spread.instances > 1 || spread.through_router || sockets > spread.per_process) {
        // The other spread options were bound straight to this struct when the command line was
        // parsed; only those shared with the single-process run need copying.
        spread.service = service;
        spread.sockets = sockets;
        spread.broadcasts = broadcasts;
        spread.results_file = results_file;
        return bench::run_spread(spread);
    }

    // mkdtemp() overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder_template[] = "/tmp/vorn-events-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(folder_template);
    std::filesystem::create_directories(folder / "vorn_assistance");
    const auto ui_sock = (folder / "vorn_assistance" / "ui.sock").string();
    // Set up before the child process starts, because the service is the side that connects to
    // events.sock.
    bench::EventFeed feed((folder / "vorn_assistance" / "events.sock").string());

    std::map<std::string, std::optional<std::string>> env{
        {"VORN_SOCKET_DIR", folder.string()}, {"COLLAB_AUTH_MODE", "dev"}, {"SPDLOG_LEVEL", "warn"}};
    if (io_threads > 0) env["VORN_IO_THREADS"] = std::to_string(io_threads);
    vorn::test::ChildProcess server(vorn::test::ProcessOptions{
        .env = env,
        .binary = service,
        .log_path = folder / "service.log",
        .stop_signal = SIGTERM,
    });
    // Both must succeed: the service's own socket has to appear within 20 seconds, and then the
    // service has to connect to the feed. Returning here skips the folder's removal at the end, so
    // the log named in the message is still there to read.
    if (!vorn::test::wait_for_socket(ui_sock, std::chrono::seconds(20)) || !feed.accept(10)) {
        fmt::print(stderr, "the service did not start or did not connect to events.sock; see {}\n",
                   (folder / "service.log").string());
        return 1;
    }

    // At least one user, even if `per_user` exceeds `sockets`, because the count is the divisor
    // below. When the division leaves a remainder the first users get one socket more: 1,000
    // sockets at 3 per user make 333 users, and user 1 holds four of them.
    const std::size_t users = std::max<std::size_t>(1, sockets / per_user);
    std::vector<std::uint64_t> user_of_socket(sockets);
    for (std::size_t i = 0; i < sockets; ++i) user_of_socket[i] = 1 + i % users;
    std::vector<std::uint64_t> all_users(users);
    for (std::size_t u = 0; u < users; ++u) all_users[u] = 1 + u;
    // Each event is addressed to all users, so it is due once on every open socket. The expected
    // counts below rest on this.
    feed.set_recipients(all_users);

    // The baseline is taken once the service is up but before a client connects, so that its
    // startup memory is not charged to the sockets.
    const std::size_t rss_before = bench::rss_bytes(server.pid());
    bench::FleetThreads fleet(ui_sock, client_threads);
    // `opened` stays the yardstick for the rest of the run. A socket that closes later is not
    // subtracted, so its missing events show up as lost.
    const auto opened = fleet.open(user_of_socket, 60);
    fmt::print(
        "== events, {} with {} threads: {} sockets ({} per user, {} users), {} open, {} refused by the service, {} "
        "failed, {} over "
        "this process's descriptor limit\n",
        server_name, io_threads ? fmt::format("{}", io_threads) : std::string("default"), sockets, per_user, users,
        opened, fleet.refused_count(), fleet.failed_count(), fleet.over_own_limit_count());
    if (opened == 0) {
        fmt::print(stderr, "no WebSocket was accepted; see {}\n", (folder / "service.log").string());
        return 1;
    }

    // A socket may be upgraded a moment before it joins its session: send
    // marker events until every socket has seen one.
    std::uint64_t next_event = 1;
    // Sends a fresh marker about every 200 ms, for at most 30 seconds, and stops as soon as all
    // sockets have seen one. The markers use up ids, so the first phase starts at whatever id
    // follows them.
    for (auto deadline = now_ns() + 30'000'000'000ULL; fleet.sockets_seen() < opened && now_ns() < deadline;) {
        feed.send(next_event++);
        for (auto until = now_ns() + 200'000'000ULL; now_ns() < until && fleet.sockets_seen() < opened;)
            pause_briefly();
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // settle
    const std::size_t rss_after = bench::rss_bytes(server.pid());
    // The growth is clamped to zero in case the service's memory shrank, as the unsigned
    // difference would wrap. For example, 20,480,000 bytes more over 1,000 sockets is 20,480 bytes
    // each, printed as 20.00 KB; the MB figures are decimal, the KB figure is in units of 1,024.
    const double per_socket =
        opened ? static_cast<double>(rss_after - std::min(rss_after, rss_before)) / static_cast<double>(opened) : 0;
    fmt::print("  memory: RSS {:.1f} MB before, {:.1f} MB with {} idle sockets: {:.2f} KB per socket\n",
               static_cast<double>(rss_before) / 1e6, static_cast<double>(rss_after) / 1e6, opened, per_socket / 1024);

    // Waits until every event of the phase reached every socket, or `grace` after the last write.
    struct CpuBefore {
        double service = 0, clients = 0;
    };
    // Both readings are running totals, so a phase's cost is the difference between two of them.
    auto cpu_now = [&] { return CpuBefore{bench::cpu_seconds({server.pid()}), fleet.cpu_seconds()}; };
    // Treats the ids from `first` up to `next_event` as the phase's events, so `next_event` must
    // already be past the last one sent.
    auto collect = [&](Phase& phase, std::uint64_t first, std::uint64_t sent_ns, double grace, CpuBefore cpu_before) {
        auto all_in = [&] {
            // Gives up at the first event that is still short, which keeps repeated checks cheap
            // while deliveries are coming in.
            for (std::uint64_t id = first; id < next_event; ++id)
                if (fleet.count(id) < opened) return false;
            return true;
        };
        // The grace period counts from this call, so callers finish their sending first. If it
        // runs out, the figures are taken as they stand and the gap counts as lost.
        for (auto until = now_ns() + static_cast<std::uint64_t>(grace * 1e9); now_ns() < until && !all_in();)
            pause_briefly();
        const auto cpu = cpu_now();
        const auto figures = fleet.phase();
        phase.events = next_event - first;
        phase.expected = phase.events * opened;
        phase.received = figures.received;
        // Measured from the start of sending to the last receipt, so time spent waiting for events
        // that do not come does not lower the rate. 50,000 deliveries in 0.25 s give 200,000 per
        // second.
        const double span = static_cast<double>(figures.last_receipt_ns - sent_ns) / 1e9;
        phase.per_second = span > 0 ? static_cast<double>(figures.received) / span : 0;
        phase.latency = figures.latency;
        // Without a receipt there is nothing to divide by, and the CPU figures stay 0. Half a CPU
        // second over 100,000 deliveries is 5 us each.
        if (figures.received) {
            phase.service_cpu_us = (cpu.service - cpu_before.service) * 1e6 / static_cast<double>(figures.received);
            phase.client_cpu_us = (cpu.clients - cpu_before.clients) * 1e6 / static_cast<double>(figures.received);
        }
    };

    // Lets a service that fell behind deliver what it still holds before the next phase.
    auto drain = [&] {
        // Half a second without a new delivery counts as drained, and the wait ends after about 60
        // seconds regardless. Left-over deliveries would otherwise compete with the next phase and
        // inflate its latency.
        for (auto deadline = now_ns() + 60'000'000'000ULL; now_ns() < deadline;) {
            const auto before = fleet.total();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (fleet.total() == before) return;
        }
    };

    std::vector<Phase> phases;

    // One event to every socket, then the next once it has arrived everywhere.
    {
        Phase phase{.name = "one event to all"};
        const auto first = next_event;
        // Called before the first send, so that no receipt can arrive ahead of the phase it
        // belongs to.
        fleet.start_phase(first);
        const auto cpu_before = cpu_now();
        const auto started = now_ns();
        for (int i = 0; i < broadcasts; ++i) {
            const auto id = next_event++;
            feed.send(id);
            // An event that has not arrived everywhere after 2 seconds does not stop the phase:
            // the next one is sent, and late receipts can still count until `collect` finishes.
            for (auto until = now_ns() + 2'000'000'000ULL; now_ns() < until && fleet.count(id) < opened;)
                pause_briefly();
        }
        collect(phase, first, started, 2, cpu_before);
        phase.per_second = 0;  // paced by the round trip, not a throughput figure
        phases.push_back(phase);
    }

    // A fixed delivery rate: the writer paces envelopes on its own thread.
    {
        // The rate is given in deliveries, but one envelope yields a delivery per open socket. At
        // 500,000 per second and 1,000 sockets that is 500 envelopes per second, so 3 seconds take
        // 1,500 envelopes. At least one is sent, however low the rate.
        const double envelopes_per_second = rate / static_cast<double>(std::max<std::size_t>(1, opened));
        const auto count = static_cast<std::uint64_t>(std::max(1.0, envelopes_per_second * seconds));
        Phase phase{.name = fmt::format("fixed rate {:.0f}/s", rate)};
        const auto first = next_event;
        // The whole id range is reserved before the writer starts. The thread works from `first`
        // and its own index, and leaves `next_event` to this thread.
        next_event += count;
        fleet.start_phase(first);
        const auto cpu_before = cpu_now();
        const auto started = now_ns();
        std::thread writer([&] {
            const double gap_ns = 1e9 / envelopes_per_second;
            for (std::uint64_t i = 0; i < count; ++i) {
                // Each due time is reckoned from the start, not from the previous send, so delays
                // do not add up. With a gap of 2 ms, envelope 100 is due at 200 ms; a writer that
                // is behind skips the sleep until it has caught up.
                const auto due = started + static_cast<std::uint64_t>(static_cast<double>(i) * gap_ns);
                if (auto now = now_ns(); now < due) std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
                feed.send(first + i);
            }
        });
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds));
        // A writer that fell behind may need longer than the planned length. Joining it ensures
        // the last envelope has been handed to the feed before the grace period begins.
        writer.join();
        collect(phase, first, started, 5, cpu_before);
        phases.push_back(phase);
    }

    // A burst: events written back to back.
    drain();
    {
        Phase phase{.name = fmt::format("burst of {}", burst)};
        const auto first = next_event;
        // Reserved up front, as in the fixed-rate phase, because `collect` reads the end of the
        // range from here.
        next_event += static_cast<std::uint64_t>(burst);
        fleet.start_phase(first);
        const auto cpu_before = cpu_now();
        const auto started = now_ns();
        std::thread writer([&] {
            // No pacing, so the latencies include the time events spend queued behind each other.
            // 50 events to 1,000 sockets put 50,000 deliveries in line at once.
            for (int i = 0; i < burst; ++i) feed.send(first + static_cast<std::uint64_t>(i));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writer.join();
        collect(phase, first, started, 5, cpu_before);
        phases.push_back(phase);
    }

    for (const auto& phase : phases) print_phase(phase);
    fleet.stop();
    // Fewer than `opened` means that connections ended during the run, which can explain lost
    // deliveries above.
    fmt::print("  sockets still open at the end: {} of {}\n", fleet.open_count(), opened);

    if (!results_file.empty()) {
        // Appends, so runs with different settings can gather in one file; the label columns tell
        // them apart.
        std::ofstream results(results_file, std::ios::app);
        // Both kinds of line begin with their kind and these four columns. No header is written,
        // so the column order is the file's format and a reader of it depends on that order.
        const auto label = fmt::format("{}\t{}\t{}\t{}", sockets, per_user, io_threads, server_name);
        results << "memory\t" << label << '\t' << fmt::format("{:.2f}", per_socket / 1024) << '\n';
        // The one-event-to-all line carries 0 as its rate, because that phase is not a throughput
        // measurement. Latencies are written in milliseconds, CPU costs in microseconds per
        // delivery.
        for (const auto& phase : phases)
            results << "events\t" << label << '\t' << phase.name << '\t' << phase.received << '/' << phase.expected
                    << '\t' << fmt::format("{:.0f}", phase.per_second) << '\t'
                    << fmt::format("{:.2f}", phase.latency.p50_us / 1000) << '\t'
                    << fmt::format("{:.2f}", phase.latency.p99_us / 1000) << '\t'
                    << fmt::format("{:.2f}", phase.latency.max_us / 1000) << '\t'
                    << fmt::format("{:.2f}", phase.service_cpu_us) << '\t' << fmt::format("{:.2f}", phase.client_cpu_us)
                    << '\n';
    }
    // The overload with an error code does not throw on a failed removal, so a left-over folder
    // does not turn a finished run into a failed one. The service's log goes with the folder.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
