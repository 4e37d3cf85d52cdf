/*
 * Runs one backend exchange and sorts its outcome into a split reply or a finished 502 response,
 * so callers only have to test which of the two they hold.
 */
#include "routes/backend_relay.hpp"

#include "backend/socket_client.hpp"
#include "http/status.hpp"

namespace vorn::routes {

boost::asio::awaitable<std::variant<backend::SplitReply, http::Response>> relay_to_backend(
    std::string head, std::string_view body, net::UnixSocket* client, std::string_view invalid_reply_text) {
    auto exchange = co_await backend::backend_exchange(std::move(head), body, client);
    if (const auto* error = std::get_if<backend::BackendError>(&exchange))
        co_return http::text_response(http::status::kBadGateway, error->message());
    auto& reply = std::get<backend::BackendReply>(exchange);
    auto split = backend::split_reply(std::move(reply.bytes));
    if (!split || backend::is_cut_short(split->head, split->body.size()))
        co_return http::text_response(http::status::kBadGateway, std::string(invalid_reply_text));
    // split_reply is given only the bytes, so the early mark is carried over here; rpc_proxy needs
    // it to keep a refusal's status.
    split->early = reply.early;
    co_return std::move(*split);
}

}  // namespace vorn::routes
