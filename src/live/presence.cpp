#include "live/presence.hpp"

#include "backend/rpc_call.hpp"

#include <boost/json/object.hpp>

namespace vorn::live {

boost::asio::awaitable<void> mark_presence(std::uint64_t user_id, bool online) {
    co_await backend::rpc_call("presence.mark_connection",
                               boost::json::object{{"caller_id", user_id}, {"online", online}, {"user_id", user_id}},
                               std::nullopt);
}

}  // namespace vorn::live
