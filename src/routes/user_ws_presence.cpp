#include "routes/user_ws_presence.hpp"

#include "backend/rpc_call.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>

namespace vorn::routes {

namespace json = boost::json;

boost::asio::awaitable<void> mark_presence(std::uint64_t user_id, bool online) {
    // Named arguments: g++ 12 destroys a temporary argument of a co_awaited coroutine twice.
    std::string method = "presence.mark_connection";
    // Built member by member, in ascending order of name: g++ 12 mishandles
    // initializer lists inside coroutines.
    json::object params;
    params.emplace("caller_id", user_id);
    params.emplace("online", online);
    params.emplace("user_id", user_id);
    std::optional<std::string> no_user;
    co_await backend::rpc_call(std::move(method), std::move(params), std::move(no_user));
}

}  // namespace vorn::routes
