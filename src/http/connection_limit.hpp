// The cap on open connections. Each accepted connection holds a slot until
// it ends, through a WebSocket's whole life if it is upgraded; above the cap
// new connections are closed as soon as they are accepted.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace vorn::http {

// A connection's place under the cap, given back when the last copy goes.
class ConnectionSlot {
public:
    ConnectionSlot() = default;

private:
    friend class ConnectionLimit;
    std::shared_ptr<void> hold_;
};

class ConnectionLimit : public std::enable_shared_from_this<ConnectionLimit> {
public:
    explicit ConnectionLimit(std::size_t max) : max_(max) {}

    // A slot, or none when `max` connections are open.
    bool try_acquire(ConnectionSlot& slot);
    std::size_t open() const { return open_.load(std::memory_order_relaxed); }
    std::size_t max() const { return max_; }

private:
    std::atomic<std::size_t> open_{0};
    const std::size_t max_;
};

}  // namespace vorn::http
