#include "http/connection_limit.hpp"

namespace vorn::http {

bool ConnectionLimit::try_acquire(ConnectionSlot& slot) {
    // Only the accept loop adds, so a plain check before the increment cannot overshoot.
    if (open_.load(std::memory_order_relaxed) >= max_) return false;
    open_.fetch_add(1, std::memory_order_relaxed);
    slot.hold_ = std::shared_ptr<void>(
        nullptr, [limit = shared_from_this()](void*) { limit->open_.fetch_sub(1, std::memory_order_relaxed); });
    return true;
}

}  // namespace vorn::http
