// The deadlines of the live sockets of one I/O context, kept in a few lists
// with one timer for all of them instead of a timer (and a pending wait
// operation) in each of thousands of idle sockets.
//
// Each lane holds the deadlines of one kind, ordered by time. The sockets of
// a lane all wait the same period from about the same moments, so a new
// deadline almost always goes at the end: arming is O(1) in practice (a
// deadline earlier than the last is walked back to its place).
//
// Everything here runs on the context's one thread: an entry is armed,
// cancelled and called there, like the socket that owns it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vorn::live {

class SharedDeadlines : public boost::asio::execution_context::service {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kLanes = 3;

    // What has a deadline: at most one at a time, on one lane; it leaves its
    // lane when it is destroyed.
    class Entry {
    public:
        Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        bool armed() const { return owner_ != nullptr; }

    protected:
        ~Entry();
        // Called on the context's thread once the deadline has passed; the
        // entry is no longer armed and may arm itself again.
        virtual void on_deadline() = 0;

    private:
        friend class SharedDeadlines;
        SharedDeadlines* owner_ = nullptr;  // set while armed
        Entry* previous_ = nullptr;
        Entry* next_ = nullptr;
        Clock::time_point due_{};
        std::uint8_t lane_ = 0;
    };

    static boost::asio::execution_context::id id;
    explicit SharedDeadlines(boost::asio::execution_context& context);

    // The instance of the context `executor` runs on.
    static SharedDeadlines& of(const boost::asio::any_io_executor& executor);

    // Arms `entry` for `due` on `lane`, in place of the deadline it had.
    void arm(Entry& entry, std::size_t lane, Clock::time_point due);
    void cancel(Entry& entry);
    std::size_t armed_count() const { return armed_; }

private:
    struct Lane {
        Entry* first = nullptr;
        Entry* last = nullptr;
    };

    void shutdown() override;
    void unlink(Entry& entry);
    // Waits for the earliest deadline of all lanes, unless the timer already does.
    void wait_for_earliest();
    void on_timer();

    std::array<Lane, kLanes> lanes_;
    std::size_t armed_ = 0;
    std::optional<boost::asio::steady_timer> timer_;  // made with the first entry's executor
    std::optional<Clock::time_point> waiting_until_;
    bool shut_down_ = false;
};

}  // namespace vorn::live
