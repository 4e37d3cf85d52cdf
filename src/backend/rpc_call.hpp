// The service's own JSON-RPC calls to the backend.
#pragma once

#include "net/unix_socket.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>

namespace vorn::backend {

// The request body: compact {"id":1,"jsonrpc":"2.0","method":...,"params":...}
// with the members of every object in params in ascending order of name.
std::string rpc_request_body(std::string_view method, const boost::json::value& params);

// The reply's "result" member (a JSON null is a result), or nothing on any
// failure: unreachable backend, failed write or read, no blank line, a body
// that is not exactly one JSON value, or a reply without "result".
// `user` becomes the request's X-Vorn-User line; `client` is the waiting
// connection, if any (see backend_exchange).
boost::asio::awaitable<std::optional<boost::json::value>> rpc_call(std::string method, boost::json::value params,
                                                                   std::optional<std::string> user,
                                                                   net::UnixSocket* client = nullptr);

}  // namespace vorn::backend
