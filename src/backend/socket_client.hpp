// The backend's RPC socket: where it lives, the two request heads the service
// writes to it, and one request/reply exchange per fresh connection.
#pragma once

#include "http/message.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::backend {

// VORN_SOCKET_DIR if set and valid UTF-8, else $HOME/vorn/var/sockets, else
// /root/vorn/var/sockets; followed by "/vorn_assistance/rpc.sock" as plain text.
// Reads the environment on every call.
std::string rpc_sock_path();

// The caller's identity as the upstream router forwarded it. A header whose
// value has a byte outside tab and 0x20..0x7E counts as absent, so no value
// can smuggle a line break into a request head.
struct BackendIdentity {
    std::optional<std::string> user;         // x-vorn-user
    std::optional<std::string> context;      // x-vorn-context
    std::optional<std::string> claims;       // x-vorn-claims
    std::optional<std::string> auth_method;  // x-proxy-auth-method
};

// The first value of a request header if it is acceptable header text.
std::optional<std::string> acceptable_header(const http::RequestContext& context, std::string_view name);
BackendIdentity identity_from_request(const http::RequestContext& context);

std::string rpc_request_head(std::size_t body_length, const BackendIdentity& identity);
std::string attachment_request_head(std::uint64_t id, const BackendIdentity& identity,
                                    const std::optional<std::string>& if_none_match);

// Everything the backend sent until it closed the connection.
struct BackendReply {
    std::string bytes;
    bool read_error = false;  // reading stopped on an error, not at end of stream
};

// An exchange that failed before any reply was read.
struct BackendError {
    enum class Kind { Unavailable, WriteFailed };
    Kind kind;
    std::string system_text;  // Unavailable: the operating system's wording

    // The plain-text answer the relays give for it.
    std::string message() const;
};

using ExchangeResult = std::variant<BackendReply, BackendError>;

// Connects to rpc_sock_path(), writes the head, then the body (nothing when
// empty), and reads to end of stream. `body` must stay alive until it returns.
boost::asio::awaitable<ExchangeResult> backend_exchange(std::string head, std::string_view body);

}  // namespace vorn::backend
