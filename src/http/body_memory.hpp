// Memory that request bodies hold, counted across all connections, and shared
// fairly: one user's large bodies (uploads) may hold at most their share, and
// large bodies together leave a reserve that only small ones (JSON-RPC calls)
// draw from, so an upload burst never refuses anyone's small calls.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorn::http {

// Bodies from this size up are large.
inline constexpr std::size_t kLargeBody = 1024 * 1024;

struct BodyPoolBounds {
    std::size_t total = std::size_t{256} << 20;    // all bodies together
    std::size_t per_user = std::size_t{64} << 20;  // one user's large bodies together
    // The part of `total` that large bodies leave to small ones: an eighth.
    std::size_t reserve() const { return total / 8; }
};

class BodyPool;

// A share of the pool, given back (and the allocator trimmed after a large
// one) when it goes. Move-only.
class BodyReservation {
public:
    BodyReservation() = default;
    BodyReservation(BodyReservation&& other) noexcept = default;
    BodyReservation& operator=(BodyReservation&& other) noexcept;
    ~BodyReservation();

private:
    friend class BodyPool;
    BodyReservation(std::shared_ptr<BodyPool> pool, std::string user, std::size_t bytes)
        : pool_(std::move(pool)), user_(std::move(user)), bytes_(bytes) {}
    void release() noexcept;
    std::shared_ptr<BodyPool> pool_;
    std::string user_;
    std::size_t bytes_ = 0;
};

class BodyPool : public std::enable_shared_from_this<BodyPool> {
public:
    explicit BodyPool(BodyPoolBounds bounds) : bounds_(bounds) {}

    // Why a body gets no share.
    enum class Refusal { None, PoolFull, UserShareFull };

    // `bytes` for a body of `user` (empty: a caller without an identity, all
    // such callers counted as one), or why not.
    std::optional<BodyReservation> reserve(std::string_view user, std::size_t bytes, Refusal* why = nullptr);

    std::size_t held() const;
    const BodyPoolBounds& bounds() const { return bounds_; }

private:
    friend class BodyReservation;
    void give_back(const std::string& user, std::size_t bytes) noexcept;

    const BodyPoolBounds bounds_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;
    std::unordered_map<std::string, std::size_t> large_by_user_;  // only users holding large bodies
};

// Makes every allocation from 1 MiB up a mapping of its own, unmapped when
// freed. glibc otherwise raises that threshold after the first large free and
// serves later large buffers from its arenas, which keep the memory after a
// burst. Called once at start.
void return_large_buffers_to_system();

}  // namespace vorn::http
