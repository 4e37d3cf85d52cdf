// Runs the same HTTP load against several servers in alternating order,
// several rounds, and prints the medians and the first server's ratios to
// the others. Example:
//   compare_http --label health --path /health -c 64
//       --target vorn=/tmp/s/vorn_assistance/ui.sock --target nginx=/tmp/n/nginx.sock
#include "load/http_load.hpp"
#include "load/process_stats.hpp"

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Target {
    std::string name;
    std::string socket;
    std::string path;       // empty: the common --path
    std::vector<int> pids;  // the server's processes, for its CPU time per request
    std::vector<bench::Summary> rounds;
    std::vector<double> cpu_us_per_request;
    std::vector<double> load_cores;  // the load generator's own CPU, in cores busy
};

// User plus system CPU of this process (every load thread), in seconds.
double own_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// "name=socket" or "name=socket@path"
Target parse_target(const std::string& text) {
    Target target;
    const auto equals = text.find('=');
    if (equals == std::string::npos) throw CLI::ValidationError("--target", "expected name=socket[@path]");
    target.name = text.substr(0, equals);
    target.socket = text.substr(equals + 1);
    // Only the first '@' splits, so the socket path itself cannot contain one. For
    // a=/tmp/a.sock@/health the path becomes /health, copied out before resize cuts the socket
    // back to /tmp/a.sock.
    if (const auto at = target.socket.find('@'); at != std::string::npos) {
        target.path = target.socket.substr(at + 1);
        target.socket.resize(at);
    }
    return target;
}

// "name=pid,pid,..."; pids of a server not compared in this run are ignored
void parse_pids(const std::string& text, std::vector<Target>& targets) {
    const auto equals = text.find('=');
    for (auto& target : targets) {
        // Names must match exactly, and the return after the first match gives the pids to the
        // first target of that name only.
        if (target.name != text.substr(0, equals)) continue;
        std::stringstream list(text.substr(equals + 1));
        for (std::string pid; std::getline(list, pid, ',');) target.pids.push_back(std::stoi(pid));
        return;
    }
}

// Takes its values by copy, so sorting leaves the caller's order alone. Three values 5, 1, 3 sort
// to 1, 3, 5 and give values[1] = 3; four values 4, 1, 3, 2 give (2 + 3) / 2 = 2.5. An empty input
// gives 0, which the CPU output treats as no figure.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class Field> double median_of(const Target& target, Field field) {
    std::vector<double> values;
    for (const auto& round : target.rounds) values.push_back(field(round));
    return median(values);
}

void print_line(std::string_view what, const std::string& name, double rps, double p50, double p99, double max,
                std::uint64_t errors, double cpu_us, double load_cores) {
    fmt::print(
        "  {:<8} {:<10} {:>10.0f} req/s   p50 {:>8.1f} us   p99 {:>8.1f} us   max {:>9.1f} us   errors {}{}   load CPU "
        "{:.2f} cores\n",
        what, name, rps, p50, p99, max, errors, cpu_us > 0 ? fmt::format("   server CPU {:.1f} us/req", cpu_us) : "",
        load_cores);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Side-by-side HTTP/1.1 load over Unix sockets"};
    std::string label = "run";
    std::string method = "GET";
    std::string path = "/";
    std::string body;
    std::vector<std::string> headers;
    std::vector<std::string> target_texts;
    std::string results_file;
    bench::HttpLoad load;
    int rounds = 5;
    double warmup = 0.5;
    int io_threads = 0;
    app.add_option("--label", label, "Name of this comparison in the output");
    app.add_option("--method", method);
    app.add_option("--path", path, "Request target for every server without its own");
    app.add_option("--body", body);
    app.add_option("--header", headers, "Extra header line, e.g. 'X-Vorn-User: 7'");
    app.add_option("--target", target_texts, "name=socket[@path]; the first is compared with the others")->required();
    std::vector<std::string> pid_texts;
    app.add_option("--pid", pid_texts,
                   "name=pid[,pid...]: the target's server processes, to report CPU time per request");
    app.add_option("-c,--connections", load.connections);
    app.add_option("--threads", load.threads,
                   "Load threads: enough that the load generator is not the bottleneck (its CPU is printed)");
    app.add_option("--io-threads", io_threads, "The servers' thread (worker) count, recorded with the figures");
    app.add_option("--seconds", load.seconds, "Length of each run");
    app.add_option("--requests", load.requests, "Stop each run after this many answers instead");
    app.add_option("--rounds", rounds);
    app.add_option("--warmup", warmup, "Seconds of untimed load per server first");
    app.add_option("--expect", load.expected_status, "Status that counts as success");
    app.add_option("--results", results_file, "Append the medians as tab-separated lines to this file");
    CLI11_PARSE(app, argc, argv);

    std::string extra;
    for (const auto& header : headers) extra += header + "\r\n";
    std::vector<Target> targets;
    for (const auto& text : target_texts) targets.push_back(parse_target(text));
    for (const auto& text : pid_texts) parse_pids(text, targets);

    auto run = [&](const Target& target, double seconds, std::uint64_t requests) {
        bench::HttpLoad one = load;
        one.socket_path = target.socket;
        one.request = bench::build_request(method, target.path.empty() ? path : target.path, extra, body);
        one.seconds = seconds;
        one.requests = requests;
        return bench::run_http_load(one);
    };

    fmt::print("== {}: {} {} c={} load threads={} server threads={} rounds={} x {}\n", label, method, path,
               load.connections, load.threads, io_threads, rounds,
               load.requests ? fmt::format("{} requests", load.requests) : fmt::format("{} s", load.seconds));
    if (warmup > 0)
        for (const auto& target : targets) run(target, warmup, 0);
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so neither server always runs first.
        std::vector<std::size_t> order(targets.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (round % 2) std::reverse(order.begin(), order.end());
        for (auto index : order) {
            auto& target = targets[index];
            const double cpu_before = bench::cpu_seconds(target.pids);
            const double own_before = own_cpu_seconds();
            auto summary = run(target, load.seconds, load.requests);
            const double load_cores = summary.seconds > 0 ? (own_cpu_seconds() - own_before) / summary.seconds : 0;
            const double cpu_us =
                target.pids.empty() || summary.ok == 0
                    ? 0
                    : (bench::cpu_seconds(target.pids) - cpu_before) * 1e6 / static_cast<double>(summary.ok);
            target.rounds.push_back(summary);
            if (cpu_us > 0) target.cpu_us_per_request.push_back(cpu_us);
            target.load_cores.push_back(load_cores);
            print_line(fmt::format("round {}", round + 1), target.name, summary.per_second, summary.p50_us,
                       summary.p99_us, summary.max_us, summary.errors, cpu_us, load_cores);
        }
    }

    std::ofstream results;
    if (!results_file.empty()) results.open(results_file, std::ios::app);
    const double first_rps = median_of(targets.front(), [](auto& s) { return s.per_second; });
    const double first_p50 = median_of(targets.front(), [](auto& s) { return s.p50_us; });
    const double first_cpu = median(targets.front().cpu_us_per_request);
    for (const auto& target : targets) {
        const double rps = median_of(target, [](auto& s) { return s.per_second; });
        const double p50 = median_of(target, [](auto& s) { return s.p50_us; });
        const double p99 = median_of(target, [](auto& s) { return s.p99_us; });
        const double max = median_of(target, [](auto& s) { return s.max_us; });
        std::uint64_t errors = 0;
        for (const auto& round : target.rounds) errors += round.errors;
        const double cpu_us = median(target.cpu_us_per_request);
        const double load_cores = median(target.load_cores);
        print_line("median", target.name, rps, p50, p99, max, errors, cpu_us, load_cores);
        if (&target != &targets.front())
            fmt::print(
                "  ratio {}/{}: throughput {:.2f}x, p50 latency {:.2f}x{}\n", targets.front().name, target.name,
                first_rps / rps, first_p50 / p50,
                cpu_us > 0 && first_cpu > 0 ? fmt::format(", server CPU per request {:.2f}x", first_cpu / cpu_us) : "");
        if (results.is_open())
            results << "http\t" << label << '\t' << load.connections << '\t' << io_threads << '\t' << target.name
                    << '\t' << fmt::format("{:.0f}", rps) << '\t' << fmt::format("{:.1f}", p50) << '\t'
                    << fmt::format("{:.1f}", p99) << '\t' << fmt::format("{:.1f}", max) << '\t' << errors << '\t'
                    << fmt::format("{:.2f}", first_rps / rps) << '\t' << fmt::format("{:.2f}", first_p50 / p50) << '\t'
                    << fmt::format("{:.1f}", cpu_us) << '\t' << fmt::format("{:.2f}", load_cores) << '\n';
    }
    return 0;
}
