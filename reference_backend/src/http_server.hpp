// rpc.sock: HTTP/1.1, one request per connection, answered with a
// Content-Length body, then closed.
#pragma once

#include "backend.hpp"
#include "event_hub.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/local/stream_protocol.hpp>

namespace vb {

inline constexpr std::size_t kMaxBodyBytes = 34u * 1024 * 1024;

class RpcServer {
public:
    RpcServer(boost::asio::any_io_executor ex, const std::string& path, Backend& backend, EventHub& hub);
    void start();

private:
    void accept();
    boost::asio::local::stream_protocol::acceptor acceptor_;
    Backend& backend_;
    EventHub& hub_;
};

}  // namespace vb
