/*
 * Pools nanosecond samples from several collectors and reduces them to median, 99th percentile and
 * maximum in microseconds, with a monotonic clock to take them from.
 */
#include "load/latency.hpp"

#include <algorithm>
#include <ctime>

namespace bench {

void Latencies::merge(const Latencies& other) {
    samples_ns_.insert(samples_ns_.end(), other.samples_ns_.begin(), other.samples_ns_.end());
}

void Latencies::summarize(Summary& summary) {
    if (samples_ns_.empty()) return;
    auto at = [this](double fraction) {
        // The index rounds down: with 1,000 samples, 0.99 gives 989. nth_element then reorders the
        // samples just enough to place that one, so their arrival order is lost.
        auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples_ns_.size() - 1));
        std::nth_element(samples_ns_.begin(), samples_ns_.begin() + static_cast<std::ptrdiff_t>(index),
                         samples_ns_.end());
        return static_cast<double>(samples_ns_[index]) / 1000.0;
    };
    summary.p50_us = at(0.50);
    summary.p99_us = at(0.99);
    summary.max_us = static_cast<double>(*std::max_element(samples_ns_.begin(), samples_ns_.end())) / 1000.0;
}

std::uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace bench
