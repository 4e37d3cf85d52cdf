#include "graceful_stop.hpp"

#include "config/limits.hpp"
#include "http/drain.hpp"
#include "systemd_notify.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace vorn {

namespace asio = boost::asio;

namespace {

// How long connects that found the socket's name just before it went may
// still take to reach the backlog before the last of it is accepted.
constexpr auto kLastCall = std::chrono::milliseconds(100);

void remove_if_ours(const BoundSocket& socket) {
    struct stat now {};
    if (::lstat(socket.path.c_str(), &now) != 0) return;
    if (now.st_dev != socket.device || now.st_ino != socket.inode) {
        spdlog::info("socket file replaced by another process, left in place path={}", socket.path.string());
        return;
    }
    if (::unlink(socket.path.c_str()) != 0)
        spdlog::warn("failed to remove the socket file path={} error={}", socket.path.string(), std::strerror(errno));
}

// The second signal ends the process as the signal does by default.
void end_on_second_signal(const std::shared_ptr<asio::signal_set>& signals) {
    signals->async_wait([signals](boost::system::error_code error, int number) {
        if (error) return;
        spdlog::warn("second signal, ending now signal={}", number);
        std::signal(number, SIG_DFL);
        std::raise(number);
    });
}

// Set once nothing is left open; shared with the notice, which may come late.
struct Drained {
    explicit Drained(asio::any_io_executor executor, std::chrono::steady_clock::time_point deadline)
        : timer(executor, deadline) {}
    asio::steady_timer timer;
    bool empty = false;
};

}  // namespace

BoundSocket bound_socket(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {path};
    return {path, info.st_dev, info.st_ino};
}

std::shared_ptr<asio::signal_set> catch_stop_signals(const asio::any_io_executor& executor) {
    return std::make_shared<asio::signal_set>(executor, SIGTERM, SIGINT);
}

asio::awaitable<void> stop_on_signal(std::shared_ptr<asio::signal_set> signals,
                                     asio::local::stream_protocol::acceptor& acceptor, BoundSocket socket,
                                     Limits limits) {
    const auto executor = co_await asio::this_coro::executor;
    const int number = co_await signals->async_wait(asio::use_awaitable);
    const auto started = std::chrono::steady_clock::now();
    spdlog::info("stopping signal={} drain_ms={} going_away_window_ms={}", number, limits.drain_timeout.count(),
                 limits.going_away_window.count());
    end_on_second_signal(signals);
    // The name goes first: no new connect finds it while the service manager is told.
    remove_if_ours(socket);
    if (auto error = systemd::notify("STOPPING=1"))
        spdlog::warn("Failed to notify the service manager of the stop: {}", error.message());

    auto drained = std::make_shared<Drained>(executor, started + limits.drain_timeout);
    http::process_drain().begin(executor, [drained] {
        drained->empty = true;
        drained->timer.cancel();
    });

    boost::system::error_code ignored;
    asio::steady_timer last_call(executor, kLastCall);
    co_await last_call.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    acceptor.cancel(ignored);

    if (!drained->empty) co_await drained->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    spdlog::info("stopped elapsed_ms={} still_open={}", elapsed.count(), http::process_drain().watched());
}

}  // namespace vorn
