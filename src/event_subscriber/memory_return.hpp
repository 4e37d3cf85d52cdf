// Gives memory back to the system after a burst of events. The sessions'
// event text is freed as rings drop it and sessions end, but the allocator
// keeps freed pages in its arenas (one per thread that allocated them): a
// burst that took the process from 30 to 128 MiB left it there at idle.
// The sessions' text is looked at every few seconds; at the first look that
// finds it unchanged after it changed (a burst, sessions ending), the arenas
// are trimmed (malloc_trim) on a thread of the blocking pool, so that no I/O
// thread waits for it. Steady traffic reuses what it frees and is left alone.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace vorn::event_subscriber {

class SessionMap;

inline constexpr std::chrono::seconds kMemoryReturnPeriod{5};

// When to trim: told at each look what the sessions hold and the most they
// held since the previous look, says whether a burst has just ended.
class BurstEnd {
public:
    bool look(std::size_t held, std::size_t high_mark);

private:
    std::size_t last_held_ = 0;
    bool busy_ = false;  // the sessions' text changed since the last trim
};

// Runs for the life of the process on `executor`.
void start_memory_return(boost::asio::any_io_executor executor, std::shared_ptr<const SessionMap> sessions,
                         std::shared_ptr<boost::asio::thread_pool> blocking_pool);

}  // namespace vorn::event_subscriber
