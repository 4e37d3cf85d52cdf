// The backend's RPC socket: the two request heads the service writes to it,
// and one request/reply exchange per fresh connection.
#pragma once

#include "net/unix_socket.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::backend {

// The caller's identity as the upstream router forwarded it (see
// routes/request_context.hpp). A value that is not text::is_acceptable_header_text
// is left out of the head, so none can smuggle a line break into it.
struct BackendIdentity {
    std::optional<std::string> user;         // x-vorn-user
    std::optional<std::string> context;      // x-vorn-context
    std::optional<std::string> claims;       // x-vorn-claims
    std::optional<std::string> auth_method;  // x-proxy-auth-method
};

std::string rpc_request_head(std::size_t body_length, const BackendIdentity& identity);
std::string attachment_request_head(std::uint64_t id, const BackendIdentity& identity,
                                    const std::optional<std::string>& if_none_match);

// Everything the backend sent until it closed the connection.
struct BackendReply {
    std::string bytes;
    bool read_error = false;  // reading stopped on an error, not at end of stream
    bool early = false;       // came before the whole request was written: the backend refused it unread
};

// An exchange that failed: before any reply was read, or by running out of time.
struct BackendError {
    enum class Kind {
        Unavailable,  // cannot connect
        WriteFailed,
        TimedOut,     // not finished within limits().backend_timeout; what arrived is dropped
        Abandoned,    // the client hung up first: nobody is waiting for the answer
        TooLarge,     // the reply grew past limits().backend_reply_max_bytes; what arrived is dropped
    };
    Kind kind;
    std::string system_text;  // Unavailable: the operating system's wording

    // The plain-text answer the relays give for it.
    std::string message() const;
};

using ExchangeResult = std::variant<BackendReply, BackendError>;

// Connects to settings().rpc_socket, writes the head, then the body (nothing when
// empty), and reads to end of stream (or, when the backend hung up during the write,
// takes a whole answer it left before that), all within limits().backend_timeout. `body` must stay
// alive until it returns. With `client` (the connection that asked, idle while it waits), the
// exchange is dropped as soon as that client hangs up, and its backend connection closed.
boost::asio::awaitable<ExchangeResult> backend_exchange(std::string head, std::string_view body,
                                                        net::UnixSocket* client = nullptr);

}  // namespace vorn::backend
