/*
 * Runs one backend exchange for a relay handler and sorts the outcome into the reply, moved out as
 * it came, or a finished 502 answer.
 */
#include "routes/backend_relay.hpp"

#include "base/logging.hpp"
#include "http/status.hpp"

#include <string>

namespace vorn::routes {

boost::asio::awaitable<std::variant<backend::BackendReply, http::Response>> relay_to_backend(
    const backend::BackendOptions& options, backend::RequestHead head, std::string_view body, net::UnixSocket* client,
    std::string_view invalid_reply_text) {
    // Copied before head is moved into the exchange: the warning written after the wait still
    // needs the target.
    const std::string target(head.target());
    auto exchange = co_await backend::backend_exchange(options, std::move(head), body, client);
    const auto* error = std::get_if<backend::BackendError>(&exchange);
    if (!error) co_return std::move(std::get<backend::BackendReply>(exchange));
    using Kind = backend::BackendError::Kind;
    if (error->kind != Kind::Abandoned) {
        // One per I/O thread: a backend that is down fails every call at once.
        thread_local RepeatedWarning failed("Backend relay failed");
        failed.warn("kind=" + std::string(backend::kind_name(error->kind)) + " target=" + target);
    }
    // The pointer error looks into exchange, so exchange must outlive this answer.
    co_return http::text_response(http::status::kBadGateway,
                                  error->kind == Kind::BadReply ? std::string(invalid_reply_text) : error->message());
}

}  // namespace vorn::routes
