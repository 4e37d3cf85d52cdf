// The service's own JSON-RPC calls to the backend.
#pragma once

#include "config/backend_options.hpp"
#include "net/unix_socket.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::backend {

// The request body: compact {"id":1,"jsonrpc":"2.0","method":...,"params":...}
// with the members of every object in params in ascending order of name.
std::string rpc_request_body(std::string_view method, const boost::json::value& params);

// Why a call gave no result.
struct RpcFailure {
    enum class Kind {
        Unreachable,   // no connection, a failed write, or the client that asked hung up
        TimedOut,      // no whole reply within the backend timeout
        BadReply,      // not HTTP, not one JSON object, too large, or without "result"
        BackendError,  // the backend answered with a JSON-RPC "error", or an HTTP 5xx
    };
    Kind kind;
    std::string detail;  // for the log: the system's text, the backend's error, or what was wrong
};

// "unreachable", "timed out", "bad reply", "backend error".
std::string_view kind_name(RpcFailure::Kind kind);

// The reply's "result" member (a JSON null is a result), or why there is none.
using RpcResult = std::variant<boost::json::value, RpcFailure>;

// `user` becomes the request's X-Vorn-User line; `client` is the waiting
// connection, if any (see backend_exchange). `options` must stay alive until it returns.
boost::asio::awaitable<RpcResult> rpc_call(const BackendOptions& options, std::string method, boost::json::value params,
                                           std::optional<std::string> user, net::UnixSocket* client = nullptr);

}  // namespace vorn::backend
