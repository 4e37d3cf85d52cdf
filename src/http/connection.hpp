// One HTTP/1.1 connection: reads requests one after another (keep-alive and
// pipelining), routes them and writes the answers in order.
#pragma once

#include "http/message.hpp"

#include <memory>

namespace vorn::http {

class Router;

boost::asio::awaitable<void> serve_connection(UnixSocket socket, std::shared_ptr<const Router> router);

}  // namespace vorn::http
