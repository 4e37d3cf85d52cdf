// The I/O threads and the accept loop: one io_context per I/O thread, each run by
// its own thread; accepted connections are dealt out to them in turn.
#pragma once

#include "http/message.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace vorn::http {

struct ConnectionShared;

class IoPool {
public:
    explicit IoPool(std::size_t count);
    // The first context is run by the caller of run(); the others by their own threads.
    boost::asio::io_context& primary() { return *contexts_.front(); }
    boost::asio::io_context& next();
    void run();
    void stop();

private:
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
    std::vector<std::thread> threads_;
    std::size_t next_ = 0;
};

// Accepts until the acceptor is cancelled; each connection is served on the
// next context of the pool. Cancelled during a stop, it first serves what is
// still queued and then closes the acceptor.
boost::asio::awaitable<void> serve(boost::asio::local::stream_protocol::acceptor& acceptor, IoPool& pool,
                                   std::shared_ptr<const ConnectionShared> shared);

}  // namespace vorn::http
