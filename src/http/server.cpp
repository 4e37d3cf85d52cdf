#include "http/server.hpp"

#include "http/connection.hpp"
#include "http/router.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

namespace vorn::http {

IoPool::IoPool(std::size_t count) {
    if (count == 0) count = 1;
    for (std::size_t i = 0; i < count; ++i) contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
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

boost::asio::awaitable<void> serve(boost::asio::local::stream_protocol::acceptor& acceptor, IoPool& pool,
                                   std::shared_ptr<const Router> router) {
    for (;;) {
        auto& context = pool.next();
        boost::system::error_code error;
        UnixSocket socket = co_await acceptor.async_accept(context, boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error) {
            if (error == boost::asio::error::operation_aborted) co_return;
            // Out of descriptors and the like: keep serving the connections we have.
            spdlog::warn("accept failed error={}", error.message());
            boost::asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, error));
            continue;
        }
        boost::asio::co_spawn(context, serve_connection(std::move(socket), router), boost::asio::detached);
    }
}

}  // namespace vorn::http
