// The part both relays share: one exchange with the backend, and the 502
// answers for an exchange that failed or a reply that is not whole.
#pragma once

#include "backend/socket_client.hpp"
#include "http/message.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace vorn::routes {

// The backend's reply, or the answer the relay gives instead: 502 with
// BackendError::message() when the exchange failed, 502 with
// `invalid_reply_text` when the reply is not HTTP or is cut short. A read
// error after a whole reply is ignored. Failures are logged with their kind
// (rate-limited), but for a client that hung up. `body` must stay alive until it returns.
boost::asio::awaitable<std::variant<backend::BackendReply, http::Response>> relay_to_backend(
    const backend::BackendOptions& options, backend::RequestHead head, std::string_view body, net::UnixSocket* client,
    std::string_view invalid_reply_text);

}  // namespace vorn::routes
