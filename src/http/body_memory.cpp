/*
 * Counts body bytes against a shared total and, for large bodies, a per-user total. reserve()
 * checks the bounds and books the bytes under one lock, then returns a reservation whose release
 * passes the same user and size to give_back(). A reservation with bytes holds a shared_ptr to its
 * pool and so keeps it alive, which is why the pool itself must be owned by a shared_ptr.
 */
#include "http/body_memory.hpp"

#include <malloc.h>

#include <algorithm>

#include <utility>

namespace vorn::http {

BodyReservation& BodyReservation::operator=(BodyReservation&& other) noexcept {
    if (this != &other) {
        release();
        pool_ = std::move(other.pool_);
        user_ = std::move(other.user_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

BodyReservation::~BodyReservation() { release(); }

void BodyReservation::release() noexcept {
    // The defaulted move constructor empties pool_ but leaves bytes_ as it was, so the pool test
    // is what stops a moved-from reservation from giving its bytes back twice.
    if (bytes_ == 0 || !pool_) return;
    pool_->give_back(user_, std::exchange(bytes_, 0));
    pool_.reset();
}

std::optional<BodyReservation> BodyPool::reserve(std::string_view user, std::size_t bytes, Refusal* why) {
    auto refuse = [why](Refusal reason) -> std::optional<BodyReservation> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (why) *why = Refusal::None;
    if (bytes == 0) return BodyReservation();
    const bool large = bytes >= kLargeBody;
    // Small bodies may take the whole pool; large ones leave the reserve free.
    const std::size_t room = large ? bounds_.total - std::min(bounds_.total, bounds_.reserve()) : bounds_.total;
    const std::lock_guard lock(mutex_);
    // Subtracting after the first test keeps the arithmetic from wrapping. By default a large body
    // has 256 - 32 = 224 MiB of room, and held_ counts small bodies too: with 200 MiB held, a 30
    // MiB upload is refused.
    if (bytes > room || held_ > room - bytes) return refuse(Refusal::PoolFull);
    if (large) {
        const auto found = large_by_user_.find(std::string(user));
        const std::size_t mine = found == large_by_user_.end() ? 0 : found->second;
        if (bytes > bounds_.per_user || mine > bounds_.per_user - bytes) return refuse(Refusal::UserShareFull);
        large_by_user_[std::string(user)] = mine + bytes;
    }
    held_ += bytes;
    return BodyReservation(shared_from_this(), large ? std::string(user) : std::string(), bytes);
}

void BodyPool::give_back(const std::string& user, std::size_t bytes) noexcept {
    bool last_large = false;
    {
        const std::lock_guard lock(mutex_);
        held_ -= bytes;
        // Must stay the same size test as in reserve(), or the per-user counts would drift.
        if (bytes >= kLargeBody) {
            const auto found = large_by_user_.find(user);
            if (found != large_by_user_.end()) {
                found->second -= bytes;
                if (found->second == 0) large_by_user_.erase(found);
            }
            last_large = large_by_user_.empty();
        }
    }
    // The last large body of a burst gone: what the arenas kept of the
    // smaller buffers around it goes back too.
    if (last_large) ::malloc_trim(0);
}

std::size_t BodyPool::held() const {
    const std::lock_guard lock(mutex_);
    return held_;
}

void return_large_buffers_to_system() { ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBody)); }

}  // namespace vorn::http
