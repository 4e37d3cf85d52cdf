// Many user WebSockets read by several threads, each on its own epoll set
// (a WsFleet), so that the clients are not what the figures measure: one
// epoll set woken by every I/O thread of the server at once makes all of
// them queue on its lock, and the writer pays for that wait in its send.
// The threads count what arrives; the caller reads the sums.
#pragma once

#include "events/ws_fleet.hpp"
#include "load/latency.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class FleetThreads {
public:
    FleetThreads(std::string ui_socket, std::size_t threads);
    ~FleetThreads();  // stop()
    // Stops the reading threads; the counts stay readable.
    void stop();
    FleetThreads(const FleetThreads&) = delete;
    FleetThreads& operator=(const FleetThreads&) = delete;

    // Opens one socket per entry (dealt to the threads in turn) within
    // `seconds`, then keeps reading; returns how many were upgraded.
    std::size_t open(const std::vector<std::uint64_t>& user_of_socket, double seconds);

    // Events from `first_event` on belong to the phase that starts now.
    void start_phase(std::uint64_t first_event);
    // Deliveries of event `id` so far, over every socket.
    std::uint64_t count(std::uint64_t id) const;
    // Deliveries of every event so far.
    std::uint64_t total() const;
    std::size_t sockets_seen() const;
    struct PhaseFigures {
        std::uint64_t received = 0;
        std::uint64_t last_receipt_ns = 0;
        Summary latency;
    };
    PhaseFigures phase() const;

    std::size_t open_count() const;
    std::size_t refused_count() const;
    std::size_t failed_count() const;
    std::size_t over_own_limit_count() const;
    // CPU time of the reading threads so far (seconds), for the clients' own cost.
    double cpu_seconds() const;

private:
    struct Counts {
        std::size_t open = 0, refused = 0, failed = 0, over_own_limit = 0;
    };
    struct Shard;
    std::size_t sum(std::size_t Counts::*field) const;
    std::string ui_socket_;
    std::vector<std::unique_ptr<Shard>> shards_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> delivered_;  // by event number
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace bench
