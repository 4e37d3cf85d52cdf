// One HTTP/1.1 connection: reads requests one after another (keep-alive and
// pipelining), routes them and writes the answers in order, each step within
// its time limit (limits.hpp); a connection that overstays one is closed.
#pragma once

#include "http/message.hpp"

#include <memory>

namespace vorn::http {

class Router;

// `slot` is the connection's place under the cap, held until it ends or handed on with an upgrade.
boost::asio::awaitable<void> serve_connection(UnixSocket socket, std::shared_ptr<const Router> router,
                                              ConnectionSlot slot);

}  // namespace vorn::http
