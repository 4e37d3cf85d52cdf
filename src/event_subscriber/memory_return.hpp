// Gives memory back to the system after a burst of events. The sessions'
// event text is freed as rings drop it and sessions end, but the allocator
// keeps freed pages in its arenas (one per thread that allocated them): a
// burst that took the process from 30 to 128 MiB left it there at idle.
// Every few seconds, when what the sessions hold has fallen well below its
// latest high mark, the arenas are trimmed (malloc_trim) on a thread of the
// blocking pool, so that no I/O thread waits for it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace vorn::event_subscriber {

class SessionMap;

inline constexpr std::chrono::seconds kMemoryReturnPeriod{5};
// How far what the sessions hold must fall below its high mark before a trim.
inline constexpr std::size_t kMemoryReturnStep = std::size_t{16} << 20;

// Runs for the life of the process on `executor`.
void start_memory_return(boost::asio::any_io_executor executor, std::shared_ptr<const SessionMap> sessions,
                         std::shared_ptr<boost::asio::thread_pool> blocking_pool);

}  // namespace vorn::event_subscriber
