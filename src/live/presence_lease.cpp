/*
 * Tells the backend at regular intervals which users this instance holds sessions for.
 * start_presence_lease() spawns renew(), an endless loop that reads the user ids from the session
 * map, sends them under the instance's name and sleeps on a timer. The name joins host and socket
 * path, so it stays the same while those do.
 */
#include "live/presence_lease.hpp"

#include "backend/rpc_call.hpp"
#include "sessions/session_map.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <unistd.h>

#include <array>

namespace vorn::live {

namespace asio = boost::asio;

namespace {

std::string host_name() {
    // One byte is held back, so the zeroed array still ends the string when the name fills the
    // rest.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return "localhost";
    return name.data();
}

asio::awaitable<void> renew(std::shared_ptr<AppState> app, std::chrono::milliseconds lease) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // The first lease is taken before the socket is bound: it lists nobody,
    // and replaces what an earlier run of this instance left.
    for (bool fresh = true;; fresh = false) {
        boost::json::array users;
        for (const auto id : app->sessions->user_ids()) users.emplace_back(id);
        co_await backend::rpc_call(app->backend, "presence.lease",
                                   boost::json::object{{"fresh", fresh},
                                                       {"instance", app->instance},
                                                       {"lease_ms", lease.count()},
                                                       {"user_ids", std::move(users)}},
                                   std::nullopt);
        // Counted from the end of the call: a lease of 30000 ms puts 10000 ms, plus the time the
        // call takes, between renewals.
        timer.expires_after(lease / 3);
        // The error goes into a variable because a cancelled wait would otherwise throw and end
        // the loop.
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

}  // namespace

std::string instance_name(std::string_view host, const std::filesystem::path& ui_socket) {
    return std::string(host) + ":" + ui_socket.string();
}

std::string this_instance(const std::filesystem::path& ui_socket) { return instance_name(host_name(), ui_socket); }

void start_presence_lease(asio::any_io_executor executor, std::shared_ptr<AppState> app,
                          std::chrono::milliseconds lease) {
    asio::co_spawn(executor, renew(std::move(app), lease), asio::detached);
}

}  // namespace vorn::live
