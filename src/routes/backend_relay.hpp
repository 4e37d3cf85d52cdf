// The part both relays share: one exchange with the backend, and the 502
// answers for an exchange that failed or a reply that is not whole.
#pragma once

#include "backend/reply.hpp"
#include "http/message.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace vorn::routes {

// The backend's reply split at its blank line, or the answer the relay gives
// instead: 502 with BackendError::message() when the exchange failed, 502
// with `invalid_reply_text` when the reply has no blank line or is shorter
// than the length it states. A read error alone is ignored: whatever arrived
// is relayed. `body` must stay alive until it returns.
boost::asio::awaitable<std::variant<backend::SplitReply, http::Response>> relay_to_backend(
    std::string head, std::string_view body, net::UnixSocket* client, std::string_view invalid_reply_text);

}  // namespace vorn::routes
