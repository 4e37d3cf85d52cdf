// The stream socket every connection of the service runs on: to the router,
// to the backend's rpc.sock and to its events.sock.
#pragma once

#include <boost/asio/local/stream_protocol.hpp>

namespace vorn::net {

using UnixSocket = boost::asio::local::stream_protocol::socket;

}  // namespace vorn::net
