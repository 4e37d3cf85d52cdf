// The process's stop, as the connections see it. Each connection and live
// socket holds a Watch while it is open; when the stop begins, every holder is
// told once on its own executor (an idle kept-alive connection closes, a
// busy one finishes its answer and then closes, a live socket says goodbye),
// and the one who began the stop hears when the last Watch is gone.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace vorn::http {

class Drain {
public:
    // Registered while it lives; moving hands the registration on.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        ~Watch();

    private:
        friend class Drain;
        Watch(Drain* drain, std::uint64_t id) : drain_(drain), id_(id) {}
        Drain* drain_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // `on_stop` runs once on `executor` when the stop begins (at once when it already has).
    Watch watch(boost::asio::any_io_executor executor, std::function<void()> on_stop);
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }
    // Tells every holder; `on_empty` runs on `executor` once no Watch is
    // left and the acceptor has taken its last connection (close_entrance()).
    void begin(boost::asio::any_io_executor executor, std::function<void()> on_empty);
    // The acceptor is closed: no holder comes from it any more.
    void close_entrance();
    std::size_t watched() const;

private:
    struct Entry {
        boost::asio::any_io_executor executor;
        std::function<void()> on_stop;
    };
    void release(std::uint64_t id);
    void post_if_empty_locked();

    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t next_id_ = 1;
    std::atomic<bool> stopping_{false};
    bool entrance_closed_ = false;
    boost::asio::any_io_executor empty_executor_;
    std::function<void()> on_empty_;
};

// The one of this process.
Drain& process_drain();

}  // namespace vorn::http
