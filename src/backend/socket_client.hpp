// The backend's RPC socket: the two requests the service sends to it, and one
// request/reply exchange per fresh connection, on Beast.
#pragma once

#include "backend/reply_reader.hpp"
#include "config/backend_options.hpp"
#include "net/unix_socket.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::backend {

// The caller's identity as the upstream router forwarded it (see
// routes/forwarded_headers.hpp). A value that is not text::is_acceptable_header_text
// is left out of the head, so none can smuggle a line break into it.
struct BackendIdentity {
    std::optional<std::string> user;         // x-vorn-user
    std::optional<std::string> context;      // x-vorn-context
    std::optional<std::string> claims;       // x-vorn-claims
    std::optional<std::string> auth_method;  // x-proxy-auth-method
};

using RequestHead = boost::beast::http::request_header<>;

RequestHead rpc_request_head(std::size_t body_length, const BackendIdentity& identity);
RequestHead attachment_request_head(std::uint64_t id, const BackendIdentity& identity,
                                    const std::optional<std::string>& if_none_match);
// The head as it goes on the wire.
std::string head_text(const RequestHead& head);

// An exchange that failed: before a whole reply was read, or by running out of time.
struct BackendError {
    enum class Kind {
        Unavailable,  // cannot connect
        WriteFailed,
        TimedOut,   // not finished within the backend timeout; what arrived is dropped
        Abandoned,  // the client hung up first: nobody is waiting for the answer
        TooLarge,   // the reply's head or body grew past its bound; what arrived is dropped
        BadReply,   // no HTTP reply, a reply cut short, or a switch of protocols
    };
    Kind kind;
    std::string system_text;  // Unavailable: the operating system's wording

    // The plain-text answer the relays give for it (BadReply: each relay has its own).
    std::string message() const;
};

// The failure's kind for the logs: "unavailable", "timed out", ...
std::string_view kind_name(BackendError::Kind kind);

using ExchangeResult = std::variant<BackendReply, BackendError>;

// Connects to `options.rpc_socket`, writes the head, then the body (nothing when empty), and reads
// one reply (or, when the backend hung up during the write, takes a whole answer it left before
// that), all within `options.timeout`. `options` and `body` must stay alive until it returns. With `client` (the
// connection that asked, idle while it waits), the exchange is dropped as soon as that client hangs
// up, and its backend connection closed.
boost::asio::awaitable<ExchangeResult> backend_exchange(const BackendOptions& options, RequestHead head,
                                                        std::string_view body, net::UnixSocket* client = nullptr);

}  // namespace vorn::backend
