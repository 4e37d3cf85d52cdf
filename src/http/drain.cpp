/*
 * Counts the open holders and posts one callback when the last is gone after a stop. watch() adds
 * an entry, which the returned Watch erases when it ends; begin() marks the stop and posts the
 * entries' callbacks. The final callback needs the stop begun, the entrance closed and no entries
 * left, so whichever step completes these, under the mutex, posts it.
 */
#include "http/drain.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace vorn::http {

Drain::Watch::Watch(Watch&& other) noexcept
    : drain_(std::exchange(other.drain_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Drain::Watch& Drain::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        if (drain_) drain_->release(id_);
        drain_ = std::exchange(other.drain_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Drain::Watch::~Watch() {
    if (drain_) drain_->release(id_);
}

Drain::Watch Drain::watch(boost::asio::any_io_executor executor, std::function<void()> on_stop) {
    std::lock_guard lock(mutex_);
    const auto id = next_id_++;
    // Counted either way: a holder that opens during the stop is waited for too.
    if (stopping_.load(std::memory_order_relaxed)) boost::asio::post(executor, std::exchange(on_stop, {}));
    // Once a stop has begun this stores an empty function, since the callback was posted above.
    entries_.emplace(id, Entry{std::move(executor), std::move(on_stop)});
    return Watch(this, id);
}

void Drain::begin(boost::asio::any_io_executor executor, std::function<void()> on_empty) {
    std::unordered_map<std::uint64_t, Entry> told;
    {
        std::lock_guard lock(mutex_);
        // A second call ends here and its on_empty is dropped: the first caller's stands.
        if (stopping_.exchange(true)) return;
        // Kept as placeholders: the count of open holders must not drop before they end.
        for (auto& [id, entry] : entries_) told.emplace(id, Entry{entry.executor, std::exchange(entry.on_stop, {})});
        empty_executor_ = executor;
        on_empty_ = std::move(on_empty);
        post_if_empty_locked();
    }
    for (auto& [id, entry] : told) boost::asio::post(entry.executor, std::move(entry.on_stop));
}

void Drain::close_entrance() {
    std::lock_guard lock(mutex_);
    entrance_closed_ = true;
    post_if_empty_locked();
}

void Drain::release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
    post_if_empty_locked();
}

void Drain::post_if_empty_locked() {
    // Taking on_empty_ out leaves it empty, so it is posted at most once, even if a holder
    // registers and leaves afterwards.
    if (stopping_.load(std::memory_order_relaxed) && entrance_closed_ && entries_.empty() && on_empty_)
        boost::asio::post(empty_executor_, std::exchange(on_empty_, {}));
}

std::size_t Drain::watched() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

Drain& process_drain() {
    static Drain drain;
    return drain;
}

}  // namespace vorn::http
