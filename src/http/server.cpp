#include "http/server.hpp"

#include "config/limits.hpp"
#include "http/connection.hpp"
#include "http/connection_limit.hpp"
#include "http/drain.hpp"
#include "http/router.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <utility>

namespace vorn::http {

namespace {

// Asio makes a context's reactor (an epoll, an eventfd and a timerfd) when
// the first socket or timer uses it. Made here, before the service reports
// ready, the descriptors a started service holds no longer depend on which
// threads its first connections happened to land on, so a tight descriptor
// limit cannot fail the first connection that reaches a fresh thread.
void make_reactor(boost::asio::io_context& context) {
    boost::asio::local::stream_protocol::socket socket(context);
    boost::asio::steady_timer timer(context);
}

}  // namespace

IoPool::IoPool(std::size_t count) {
    if (count == 0) count = 1;
    for (std::size_t i = 0; i < count; ++i) {
        contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
        make_reactor(*contexts_.back());
    }
}

boost::asio::io_context& IoPool::next() {
    auto& context = *contexts_[next_];
    next_ = (next_ + 1) % contexts_.size();
    return context;
}

void IoPool::run() {
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards;
    for (std::size_t i = 1; i < contexts_.size(); ++i) {
        guards.push_back(boost::asio::make_work_guard(*contexts_[i]));
        threads_.emplace_back([context = contexts_[i].get()] { context->run(); });
    }
    contexts_.front()->run();
    for (auto& context : contexts_) context->stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

void IoPool::stop() {
    for (auto& context : contexts_) context->stop();
}

namespace {

// How long the accept loop rests when the process is out of descriptors (or
// memory): the connections it holds go on meanwhile and free some.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// One log line when a run of failed accepts or refused connections begins
// and one when it ends, instead of a line for each.
class Episode {
public:
    // True for the first event of a run.
    bool begin() { return count_++ == 0; }
    // The length of the run that just ended, or 0 when none was going on.
    std::size_t end() { return std::exchange(count_, 0); }

private:
    std::size_t count_ = 0;
};

// The connection's coroutine is made on the thread that serves it. Made by
// the accepting thread, its frames were allocated there and freed on the
// other, where the allocator's caches do not reach: the two threads took
// turns on the allocator's locks for every connection.
void hand_over(boost::asio::io_context& context, UnixSocket socket, std::shared_ptr<const ConnectionShared> shared,
               ConnectionSlot slot) {
    boost::asio::post(context,
                      [socket = std::move(socket), shared = std::move(shared), slot = std::move(slot)]() mutable {
                          boost::asio::co_spawn(socket.get_executor(),
                                                serve_connection(std::move(socket), std::move(shared), std::move(slot)),
                                                boost::asio::detached);
                      });
}

// On a stop the socket's name is gone, so nothing new can queue: the
// connections still waiting in the backlog are accepted and served rather
// than reset with their requests unread.
void accept_backlog(boost::asio::local::stream_protocol::acceptor& acceptor, IoPool& pool,
                    const std::shared_ptr<const ConnectionShared>& shared, ConnectionLimit& limit) {
    boost::system::error_code error;
    acceptor.non_blocking(true, error);
    std::size_t accepted = 0;
    while (!error) {
        auto& context = pool.next();
        UnixSocket socket = acceptor.accept(context, error);
        if (error) break;
        ConnectionSlot slot;
        if (!limit.try_acquire(slot)) continue;
        ++accepted;
        hand_over(context, std::move(socket), shared, std::move(slot));
    }
    acceptor.close(error);
    spdlog::info("stopped accepting backlog_served={}", accepted);
    process_drain().close_entrance();
}

}  // namespace

boost::asio::awaitable<void> serve(boost::asio::local::stream_protocol::acceptor& acceptor, IoPool& pool,
                                   std::shared_ptr<const ConnectionShared> shared) {
    const auto limit = std::make_shared<ConnectionLimit>(shared->limits.max_connections);
    Episode failing, full;
    for (;;) {
        auto& context = pool.next();
        boost::system::error_code error;
        UnixSocket socket =
            co_await acceptor.async_accept(context, boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error) {
            if (error == boost::asio::error::operation_aborted) {
                if (process_drain().stopping()) accept_backlog(acceptor, pool, shared, *limit);
                co_return;
            }
            // Out of descriptors and the like: keep serving the connections we
            // have, and try again once they had time to free some.
            if (failing.begin()) spdlog::warn("accept failed, pausing error={}", error.message());
            boost::asio::steady_timer pause(acceptor.get_executor(), kAcceptPause);
            co_await pause.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, error));
            // A stop's cancel that came during the pause found no accept to end.
            if (process_drain().stopping()) {
                accept_backlog(acceptor, pool, shared, *limit);
                co_return;
            }
            continue;
        }
        if (const auto failures = failing.end()) spdlog::info("accepting again failed_accepts={}", failures);
        ConnectionSlot slot;
        if (!limit->try_acquire(slot)) {
            // Closed at once: the router sees the refusal now, not after a queue.
            if (full.begin()) spdlog::warn("connection limit reached, closing new connections max={}", limit->max());
            continue;
        }
        if (const auto refused = full.end()) spdlog::info("below the connection limit again refused={}", refused);
        hand_over(context, std::move(socket), shared, std::move(slot));
    }
}

}  // namespace vorn::http
