#include "events/fleet_workers.hpp"

#include "events/ws_fleet.hpp"
#include "load/fd_io.hpp"
#include "load/ws_frames.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace bench {

namespace {

// Commands and replies: a fixed record each way, then any samples.
struct Command {
    enum Kind : std::uint32_t { Open, Seen, Collect, Quit } kind;
    std::uint32_t timeout_ms;
    std::uint64_t id;
};
// The meaning depends on the command: four socket counts for Open, the sockets seen for Seen, and
// the number of samples that follow for Collect.
struct Reply {
    std::uint64_t values[4];
};

// What a worker keeps of the events: latencies by event number, and which sockets saw one.
struct WorkerTally {
    std::map<std::uint64_t, std::vector<std::uint64_t>> latencies;
    std::vector<std::uint8_t> seen;
    std::size_t seen_count = 0;

    // Subtracts the send time carried in the event from the local now_ns, which works across
    // processes because both read the machine's monotonic clock. Text lacking either number is
    // ignored.
    void on_event(std::size_t socket, std::string_view text) {
        const auto id = json_number_after(text, "\"user_id\":");
        const auto sent = json_number_after(text, "\"channel_id\":");
        if (id < 0 || sent < 0) return;
        latencies[static_cast<std::uint64_t>(id)].push_back(now_ns() - static_cast<std::uint64_t>(sent));
        // Counts a socket only on its first event. The flags are not reset, so the count builds up
        // over successive Seen commands.
        if (socket < seen.size() && !seen[socket]) {
            seen[socket] = 1;
            ++seen_count;
        }
    }
};

// The worker's whole life: serves commands, and between them keeps reading
// its sockets (answering the service's pings). Never returns.
[[noreturn]] void run_worker(const FleetWorkers::Share& share, int commands, int replies) {
    WsFleet fleet(share.socket);
    WorkerTally tally;
    tally.seen.assign(share.users.size(), 0);
    const WsFleet::OnEvent on_event = [&](std::size_t socket, std::string_view text) { tally.on_event(socket, text); };
    for (;;) {
        pollfd control{commands, POLLIN, 0};
        if (::poll(&control, 1, 0) != 1) {
            fleet.poll(5, on_event);
            continue;
        }
        Command command{};
        if (!read_bytes(commands, &command, sizeof command) || command.kind == Command::Quit) ::_exit(0);
        Reply reply{};
        std::vector<std::uint64_t> samples;
        switch (command.kind) {
        case Command::Open:
            fleet.open(share.users, command.timeout_ms / 1000.0, on_event);
            reply = {{fleet.open_count(), fleet.refused_count(), fleet.failed_count(), fleet.over_own_limit_count()}};
            break;
        case Command::Seen:
            for (auto until = now_ns() + 200'000'000ULL; now_ns() < until && tally.seen_count < fleet.open_count();)
                fleet.poll(20, on_event);
            reply = {{tally.seen_count, 0, 0, 0}};
            break;
        case Command::Collect: {
            auto arrived = [&] { return tally.latencies[command.id].size() >= fleet.open_count(); };
            for (auto until = now_ns() + command.timeout_ms * 1'000'000ULL; now_ns() < until && !arrived();)
                fleet.poll(5, on_event);
            samples = std::move(tally.latencies[command.id]);
            tally.latencies.erase(command.id);
            reply = {{samples.size(), 0, 0, 0}};
            break;
        }
        case Command::Quit: break;
        }
        if (!write_bytes(replies, &reply, sizeof reply) ||
            !write_bytes(replies, samples.data(), samples.size() * sizeof(std::uint64_t)))
            ::_exit(1);
    }
}

}  // namespace

FleetWorkers::FleetWorkers(const std::vector<Share>& shares) {
    for (const auto& share : shares) {
        int to_worker[2], from_worker[2];
        if (::pipe2(to_worker, O_CLOEXEC) != 0 || ::pipe2(from_worker, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid == 0) {
            // The worker keeps only its own ends; the coordinator's other
            // descriptors stay open in it but unused, and _exit skips every destructor.
            ::close(to_worker[1]);
            ::close(from_worker[0]);
            // Inherited write ends of earlier workers' pipes would keep those pipes open after the
            // coordinator closes its own, so those workers would not see end of file.
            for (const auto& other : workers_) {
                ::close(other.commands);
                ::close(other.replies);
            }
            // Does not return, so the child cannot go on with the loop and fork workers of its
            // own.
            run_worker(share, to_worker[0], from_worker[1]);
        }
        ::close(to_worker[0]);
        ::close(from_worker[1]);
        workers_.push_back({pid, to_worker[1], from_worker[0]});
    }
}

FleetWorkers::~FleetWorkers() {
    const Command quit{Command::Quit, 0, 0};
    // Every worker is told to quit before the first is waited for, so they shut down side by side.
    for (const auto& worker : workers_) write_bytes(worker.commands, &quit, sizeof quit);
    for (const auto& worker : workers_) {
        ::close(worker.commands);
        ::close(worker.replies);
        ::waitpid(worker.pid, nullptr, 0);
    }
}

FleetWorkers::Opened FleetWorkers::open(double seconds) {
    const Command command{Command::Open, static_cast<std::uint32_t>(seconds * 1000), 0};
    // All commands go out before any reply is read, so the workers open their sockets in parallel
    // and the total wait is near that of the slowest one.
    for (const auto& worker : workers_) write_bytes(worker.commands, &command, sizeof command);
    Opened sum;
    for (const auto& worker : workers_) {
        Reply reply{};
        // A worker that has died adds nothing to the sums, and the others still count.
        if (!read_bytes(worker.replies, &reply, sizeof reply)) continue;
        sum.open += reply.values[0];
        sum.refused += reply.values[1];
        sum.failed += reply.values[2];
        sum.over_own_limit += reply.values[3];
    }
    return sum;
}

std::size_t FleetWorkers::sockets_seen() {
    const Command command{Command::Seen, 0, 0};
    for (const auto& worker : workers_) write_bytes(worker.commands, &command, sizeof command);
    std::size_t seen = 0;
    for (const auto& worker : workers_) {
        Reply reply{};
        if (read_bytes(worker.replies, &reply, sizeof reply)) seen += reply.values[0];
    }
    return seen;
}

std::uint64_t FleetWorkers::collect(std::uint64_t id, int timeout_ms, Latencies& latencies) {
    const Command command{Command::Collect, static_cast<std::uint32_t>(timeout_ms), id};
    for (const auto& worker : workers_) write_bytes(worker.commands, &command, sizeof command);
    std::uint64_t deliveries = 0;
    std::vector<std::uint64_t> samples;
    for (const auto& worker : workers_) {
        Reply reply{};
        if (!read_bytes(worker.replies, &reply, sizeof reply)) continue;
        // The record announces how many samples follow; they must be read to the last byte, or the
        // next reply would start in the middle of them.
        samples.resize(reply.values[0]);
        if (!read_bytes(worker.replies, samples.data(), samples.size() * sizeof(std::uint64_t))) continue;
        deliveries += samples.size();
        for (const auto ns : samples) latencies.add(ns);
    }
    return deliveries;
}

std::vector<pid_t> FleetWorkers::pids() const {
    std::vector<pid_t> result;
    for (const auto& worker : workers_) result.push_back(worker.pid);
    return result;
}

}  // namespace bench
