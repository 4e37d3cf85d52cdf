#include "events/fleet_threads.hpp"

#include "load/ws_frames.hpp"

#include <pthread.h>

#include <algorithm>
#include <ctime>
#include <latch>

namespace bench {

namespace {
// Event numbers a run may use (one counter each).
constexpr std::size_t kMaxEvents = 1 << 22;
}  // namespace

struct FleetThreads::Shard {
    explicit Shard(const std::string& ui_socket) : fleet(ui_socket) {}
    WsFleet fleet;
    std::thread thread;
    mutable std::mutex mutex;  // guards what follows, and the fleet's counts
    Latencies latencies;
    std::uint64_t first_event = 0;
    std::uint64_t received = 0;
    std::uint64_t last_receipt_ns = 0;
    std::vector<std::uint8_t> seen;
    std::size_t seen_count = 0;
    Counts counts;  // the fleet's, taken by its thread after the opening and at the stop

    void take_counts() {
        std::lock_guard lock(mutex);
        counts = {fleet.open_count(), fleet.refused_count(), fleet.failed_count(), fleet.over_own_limit_count()};
    }
};

FleetThreads::FleetThreads(std::string ui_socket, std::size_t threads)
    : ui_socket_(std::move(ui_socket)), delivered_(new std::atomic<std::uint32_t>[kMaxEvents]()) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i)
        shards_.push_back(std::make_unique<Shard>(ui_socket_));
}

FleetThreads::~FleetThreads() { stop(); }

void FleetThreads::stop() {
    stop_ = true;
    for (auto& shard : shards_)
        if (shard->thread.joinable()) shard->thread.join();
}

std::size_t FleetThreads::open(const std::vector<std::uint64_t>& user_of_socket, double seconds) {
    std::latch opened(static_cast<std::ptrdiff_t>(shards_.size()));
    for (std::size_t s = 0; s < shards_.size(); ++s) {
        std::vector<std::uint64_t> users;
        for (std::size_t i = s; i < user_of_socket.size(); i += shards_.size()) users.push_back(user_of_socket[i]);
        shards_[s]->thread = std::thread([this, &opened, &shard = *shards_[s], users = std::move(users), seconds] {
            const WsFleet::OnEvent on_event = [&](std::size_t socket, std::string_view text) {
                const auto id = json_number_after(text, "\"user_id\":");
                const auto sent = json_number_after(text, "\"channel_id\":");
                if (id < 0 || sent < 0 || static_cast<std::size_t>(id) >= kMaxEvents) return;
                delivered_[static_cast<std::size_t>(id)].fetch_add(1, std::memory_order_relaxed);
                total_.fetch_add(1, std::memory_order_relaxed);
                const auto now = now_ns();
                std::lock_guard lock(shard.mutex);
                if (!shard.seen[socket]) {
                    shard.seen[socket] = 1;
                    ++shard.seen_count;
                }
                if (static_cast<std::uint64_t>(id) < shard.first_event) return;
                shard.last_receipt_ns = now;
                shard.latencies.add(now - static_cast<std::uint64_t>(sent));
                ++shard.received;
            };
            {
                std::lock_guard lock(shard.mutex);
                shard.seen.assign(users.size(), 0);
            }
            shard.fleet.open(users, seconds, on_event);
            shard.take_counts();
            opened.count_down();
            while (!stop_) shard.fleet.poll(20, on_event);
            shard.take_counts();
        });
    }
    opened.wait();
    return open_count();
}

void FleetThreads::start_phase(std::uint64_t first_event) {
    for (auto& shard : shards_) {
        std::lock_guard lock(shard->mutex);
        shard->first_event = first_event;
        shard->latencies = {};
        shard->received = 0;
    }
}

std::uint64_t FleetThreads::count(std::uint64_t id) const {
    return id < kMaxEvents ? delivered_[id].load(std::memory_order_relaxed) : 0;
}

std::uint64_t FleetThreads::total() const { return total_.load(std::memory_order_relaxed); }

std::size_t FleetThreads::sockets_seen() const {
    std::size_t seen = 0;
    for (const auto& shard : shards_) {
        std::lock_guard lock(shard->mutex);
        seen += shard->seen_count;
    }
    return seen;
}

FleetThreads::PhaseFigures FleetThreads::phase() const {
    PhaseFigures figures;
    Latencies all;
    for (const auto& shard : shards_) {
        std::lock_guard lock(shard->mutex);
        figures.received += shard->received;
        figures.last_receipt_ns = std::max(figures.last_receipt_ns, shard->last_receipt_ns);
        all.merge(shard->latencies);
    }
    all.summarize(figures.latency);
    return figures;
}

std::size_t FleetThreads::sum(std::size_t Counts::*field) const {
    std::size_t sum = 0;
    for (const auto& shard : shards_) {
        std::lock_guard lock(shard->mutex);
        sum += shard->counts.*field;
    }
    return sum;
}

std::size_t FleetThreads::open_count() const { return sum(&Counts::open); }
std::size_t FleetThreads::refused_count() const { return sum(&Counts::refused); }
std::size_t FleetThreads::failed_count() const { return sum(&Counts::failed); }
std::size_t FleetThreads::over_own_limit_count() const { return sum(&Counts::over_own_limit); }

double FleetThreads::cpu_seconds() const {
    double seconds = 0;
    for (const auto& shard : shards_) {
        clockid_t clock{};
        timespec value{};
        auto& thread = const_cast<std::thread&>(shard->thread);
        if (thread.joinable() && pthread_getcpuclockid(thread.native_handle(), &clock) == 0 &&
            ::clock_gettime(clock, &value) == 0)
            seconds += static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_nsec) / 1e9;
    }
    return seconds;
}

}  // namespace bench
