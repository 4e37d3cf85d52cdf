// One HTTP/1.1 connection: reads requests one after another (keep-alive and
// pipelining), routes them and writes the answers in order, each step within
// its time limit (config/limits.hpp); a connection that overstays one is closed.
#pragma once

#include "config/limits.hpp"
#include "http/message.hpp"

#include <memory>

namespace vorn::http {

class BodyPool;
class Router;

// What every connection of the service shares: the routes, the time limits
// and the memory for request bodies.
struct ConnectionShared {
    std::shared_ptr<const Router> router;
    Limits limits;
    std::shared_ptr<BodyPool> bodies;
};

// `slot` is the connection's place under the cap, held until it ends or handed on with an upgrade.
boost::asio::awaitable<void> serve_connection(UnixSocket socket, std::shared_ptr<const ConnectionShared> shared,
                                              ConnectionSlot slot);

}  // namespace vorn::http
