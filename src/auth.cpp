/*
 * Keeps one process-wide mode flag that can be set once and reads as off until then.
 */
#include "auth.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorn::auth {

namespace {
std::atomic<int> g_dev_mode{-1};  // -1: not set yet
}

bool dev_mode_requested() {
    const char* value = std::getenv(kAuthModeVariable);
    return value != nullptr && std::strcmp(value, "dev") == 0;
}

void init_dev_mode(bool dev) {
    int unset = -1;
    // The exchange succeeds only from -1, so a second call aborts even with the same value.
    if (!g_dev_mode.compare_exchange_strong(unset, dev ? 1 : 0)) {
        std::fputs("auth::init_dev_mode called twice\n", stderr);
        std::abort();
    }
}

bool dev_mode() {
    return g_dev_mode.load(std::memory_order_relaxed) == 1;
}

}  // namespace vorn::auth
