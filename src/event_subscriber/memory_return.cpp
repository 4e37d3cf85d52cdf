/*
 * Watches for the end of a busy stretch of event traffic and then has the allocator give free
 * memory back. One endless coroutine sleeps a period, reads what the sessions hold and passes it
 * to BurstEnd, whose fields carry the state from one look to the next. When that answers true, the
 * trim is posted to the blocking pool.
 */
#include "event_subscriber/memory_return.hpp"

#include "sessions/session_map.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <malloc.h>

#include <utility>

namespace vorn::event_subscriber {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> return_memory(std::shared_ptr<const SessionMap> sessions,
                                    std::shared_ptr<asio::thread_pool> blocking_pool) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    BurstEnd burst_end;
    for (;;) {
        timer.expires_after(kMemoryReturnPeriod);
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        const auto held = sessions->retained_bytes();
        if (burst_end.look(held, sessions->take_high_mark())) asio::post(*blocking_pool, [] { ::malloc_trim(0); });
    }
}

}  // namespace

// The peak between two looks counts: a burst may come and go within one period.
bool BurstEnd::look(std::size_t held, std::size_t high_mark) {
    // On a new object, looks of (held 5, mark 9), (5, 5), (5, 5) answer false, true, false: one
    // trim per busy stretch.
    const bool changed = high_mark > held || held != last_held_;
    last_held_ = held;
    if (changed) {
        busy_ = true;
        return false;
    }
    // A quiet period after a busy one.
    return std::exchange(busy_, false);
}

void start_memory_return(asio::any_io_executor executor, std::shared_ptr<const SessionMap> sessions,
                         std::shared_ptr<asio::thread_pool> blocking_pool) {
    // The coroutine's own parameters keep the map and the pool alive while it runs.
    asio::co_spawn(executor, return_memory(std::move(sessions), std::move(blocking_pool)), asio::detached);
}

}  // namespace vorn::event_subscriber
