/*
 * Waits out the grace period of an idle session, then expires it and reports the user offline.
 * start() sets a stop watch and a timer; either leads to end(), which sends the report if the
 * session map still accepts the idle mark. The pending handlers own the object, so the caller
 * keeps nothing.
 */
#include "live/session_grace.hpp"

#include "http/drain.hpp"
#include "live/presence.hpp"
#include "sessions/session_map.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>

#include <exception>
#include <optional>

namespace vorn::live {

namespace asio = boost::asio;

namespace {

class Grace : public std::enable_shared_from_this<Grace> {
public:
    Grace(asio::any_io_executor executor, std::shared_ptr<AppState> app, std::uint64_t user_id, std::uint64_t idle_mark)
        : timer_(executor), app_(std::move(app)), user_id_(user_id), idle_mark_(idle_mark) {}

    void start(std::chrono::milliseconds grace) {
        // A stop cuts the grace short; it waits for the offline report.
        stop_watch_ = http::process_drain().watch(timer_.get_executor(), [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->timer_.cancel();
        });
        // With no wait pending there is no timer for the watch to cancel, so end() is called
        // directly.
        if (grace.count() == 0 || http::process_drain().stopping()) return end();
        timer_.expires_after(grace);
        // The error code is ignored because a cancelled wait must reach end() just as an expired
        // one does.
        timer_.async_wait([self = shared_from_this()](boost::system::error_code) { self->end(); });
    }

private:
    asio::steady_timer timer_;
    std::shared_ptr<AppState> app_;
    const std::uint64_t user_id_;
    const std::uint64_t idle_mark_;
    http::Drain::Watch stop_watch_;
    bool ended_ = false;

    void end() {
        if (std::exchange(ended_, true)) return;
        // A socket that joined meanwhile keeps the session: the user never went away.
        if (!app_->sessions->expire(user_id_, idle_mark_)) {
            stop_watch_ = {};
            return;
        }
        // The handler holds the object, and with it the watch, until mark_presence finishes, and
        // lets go of the watch even when that throws.
        asio::co_spawn(timer_.get_executor(), mark_presence(app_->backend, app_->instance, user_id_, false),
                       [self = shared_from_this()](std::exception_ptr) { self->stop_watch_ = {}; });
    }
};

}  // namespace

void end_session_after_grace(asio::any_io_executor executor, std::shared_ptr<AppState> app, std::uint64_t user_id,
                             std::uint64_t idle_mark, std::chrono::milliseconds grace) {
    std::make_shared<Grace>(std::move(executor), std::move(app), user_id, idle_mark)->start(grace);
}

}  // namespace vorn::live
