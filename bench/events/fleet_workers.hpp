// WebSockets in several client processes: one process may hold at most
// 20,000 descriptors here, so a run beyond that forks workers, each holding
// its share of sockets (at most `per process`) on one socket path, and asks
// them over pipes what arrived.
#pragma once

#include "load/latency.hpp"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class FleetWorkers {
public:
    struct Share {
        std::string socket;                // the Unix socket the worker's WebSockets connect to
        std::vector<std::uint64_t> users;  // one socket per entry, to /ws/user/{user}
    };
    struct Opened {
        std::size_t open = 0, refused = 0, failed = 0, over_own_limit = 0;
    };

    // Forks one worker per share; they open nothing yet.
    explicit FleetWorkers(const std::vector<Share>& shares);
    ~FleetWorkers();  // ends and reaps them
    FleetWorkers(const FleetWorkers&) = delete;
    FleetWorkers& operator=(const FleetWorkers&) = delete;

    // Every worker opens its sockets (all at once, within `seconds`); the sums.
    Opened open(double seconds);
    // Sockets that have received at least one event, over all workers.
    std::size_t sockets_seen();
    // Waits (at most `timeout_ms` per worker) until every open socket has
    // event `id`; adds the delivery latencies to `latencies` and returns the deliveries.
    std::uint64_t collect(std::uint64_t id, int timeout_ms, Latencies& latencies);
    std::vector<pid_t> pids() const;

private:
    struct Worker {
        pid_t pid = -1;
        int commands = -1;  // to the worker
        int replies = -1;   // from the worker
    };
    std::vector<Worker> workers_;
};

}  // namespace bench
