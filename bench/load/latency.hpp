// Latency samples of one run and their summary.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct Summary {
    double seconds = 0;
    std::uint64_t ok = 0;
    std::uint64_t errors = 0;
    double per_second = 0;  // ok / seconds
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
};

class Latencies {
public:
    void reserve(std::size_t count) { samples_ns_.reserve(count); }
    void add(std::uint64_t ns) { samples_ns_.push_back(ns); }
    void merge(const Latencies& other);
    std::size_t size() const { return samples_ns_.size(); }
    // Fills the latency fields of `summary` (microseconds).
    void summarize(Summary& summary);

private:
    std::vector<std::uint64_t> samples_ns_;
};

// Nanoseconds on the monotonic clock, which every process on the machine shares.
std::uint64_t now_ns();

}  // namespace bench
