/*
 * Counts body bytes in one atomic total: reserve_body_memory adds to it or refuses, and the
 * BodyReservation it returns subtracts the same bytes once, however often it is moved.
 */
#include "http/body_memory.hpp"

#include "limits.hpp"

#include <malloc.h>

#include <atomic>
#include <utility>

namespace vorn::http {

namespace {

constexpr std::size_t kLargeBuffer = 1024 * 1024;

std::atomic<std::size_t> held{0};

}  // namespace

BodyReservation::BodyReservation(BodyReservation&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}

BodyReservation& BodyReservation::operator=(BodyReservation&& other) noexcept {
    if (this != &other) {
        // The share already held must go back first, or its bytes would stay counted for good.
        release();
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

BodyReservation::~BodyReservation() { release(); }

void BodyReservation::release() {
    if (bytes_ == 0) return;
    const std::size_t before = held.fetch_sub(bytes_, std::memory_order_acq_rel);
    // The last large body of a burst gone: what the arenas kept of the
    // smaller buffers around it goes back too.
    if (bytes_ >= kLargeBuffer && before == bytes_) ::malloc_trim(0);
    bytes_ = 0;
}

std::optional<BodyReservation> reserve_body_memory(std::size_t bytes) {
    if (bytes == 0) return BodyReservation();
    const std::size_t bound = limits().request_body_memory_bytes;
    std::size_t current = held.load(std::memory_order_relaxed);
    do {
        // Subtracting after the first test avoids overflow: with a bound of 100 and 70 held, 40 is
        // refused because 70 > 60. A failed exchange reloads `current`, so the test runs again.
        if (bytes > bound || current > bound - bytes) return std::nullopt;
    } while (!held.compare_exchange_weak(current, current + bytes, std::memory_order_acq_rel));
    return BodyReservation(bytes);
}

std::size_t body_memory_held() { return held.load(std::memory_order_relaxed); }

void return_large_buffers_to_system() { ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBuffer)); }

}  // namespace vorn::http
