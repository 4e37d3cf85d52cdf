// Memory that request bodies hold, counted across all connections and
// bounded by limits().request_body_memory_bytes, and the allocator set up so
// that large buffers go back to the system when freed.
#pragma once

#include <cstddef>
#include <optional>

namespace vorn::http {

// A share of the bound, given back (and the allocator trimmed after a large
// one) when it goes. Move-only.
class BodyReservation {
public:
    BodyReservation() = default;
    BodyReservation(BodyReservation&& other) noexcept;
    BodyReservation& operator=(BodyReservation&& other) noexcept;
    ~BodyReservation();

private:
    friend std::optional<BodyReservation> reserve_body_memory(std::size_t bytes);
    explicit BodyReservation(std::size_t bytes) : bytes_(bytes) {}
    void release();
    std::size_t bytes_ = 0;
};

// `bytes` of the bound, or nothing when the bodies already held leave too little.
std::optional<BodyReservation> reserve_body_memory(std::size_t bytes);

// Bytes reserved now (for tests and logs).
std::size_t body_memory_held();

// Makes every allocation from 1 MiB up a mapping of its own, unmapped when
// freed. glibc otherwise raises that threshold after the first large free and
// serves later large buffers from its arenas, which keep the memory after a
// burst. Called once at start.
void return_large_buffers_to_system();

}  // namespace vorn::http
