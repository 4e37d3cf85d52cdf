// A bounded broadcast channel: one sender, any number of receivers, each with
// its own cursor into a ring of the newest `capacity` items. Sending never
// waits; a receiver that falls more than `capacity` items behind is told how
// many it lost and continues with the oldest item still held.
//
// Sender and receivers may live on different threads: a waiting receiver is
// woken on its own executor.
#pragma once

#include "events.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vorn {

using BroadcastItem = events::EncodedEvent;

struct Received {
    enum class Status {
        Item,    // `item` is the next item
        Lagged,  // `lost` items were overwritten before this receiver read them
        Empty,   // nothing new yet
        Closed,  // the sender is gone and every item has been read
    };
    Status status = Status::Empty;
    BroadcastItem item;
    std::uint64_t lost = 0;
};

class BroadcastReceiver;

class BroadcastChannel : public std::enable_shared_from_this<BroadcastChannel> {
public:
    using WaitHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

    // The ring grows with use up to `capacity` items: idle channels cost nothing.
    static std::shared_ptr<BroadcastChannel> create(std::size_t capacity);

    // Stores the item and wakes every waiting receiver. With no receivers the
    // item is still kept, for newest(): that is not an error.
    void send(BroadcastItem item);
    // A receiver that sees only items sent after this call.
    BroadcastReceiver subscribe();
    std::size_t receiver_count() const;
    // Copies of the newest items held, at most `count`, oldest first.
    std::vector<BroadcastItem> newest(std::size_t count) const;
    // Receivers read what is left, then see Closed.
    void close();

    explicit BroadcastChannel(std::size_t capacity);  // use create()

private:
    friend class BroadcastReceiver;
    struct Waiter {
        const BroadcastReceiver* receiver = nullptr;
        WaitHandler handler;
        boost::asio::any_io_executor work;  // the handler's executor, tracking work

        Waiter(const BroadcastReceiver* r, WaitHandler h, boost::asio::any_io_executor w)
            : receiver(r), handler(std::move(h)), work(std::move(w)) {}
        Waiter(Waiter&&) noexcept = default;
        // any_completion_handler's own move assignment recurses in Boost 1.81: swap instead.
        Waiter& operator=(Waiter&& other) noexcept {
            receiver = other.receiver;
            handler.swap(other.handler);
            work = std::move(other.work);
            return *this;
        }
    };

    Received try_recv(std::uint64_t& next) const;
    void start_wait(const BroadcastReceiver* receiver, std::uint64_t next, WaitHandler handler,
                    boost::asio::any_io_executor executor);
    void cancel_wait(const BroadcastReceiver* receiver);
    void unsubscribe();
    static void complete(Waiter waiter, boost::system::error_code ec);

    // Guards everything below. Held only for copies and bookkeeping, never
    // across a suspension or a handler call.
    mutable std::mutex mutex_;
    const std::size_t capacity_;
    std::vector<BroadcastItem> ring_;  // item at position p lives in ring_[p % capacity_]
    std::uint64_t tail_ = 0;           // position of the next item sent
    std::size_t receivers_ = 0;
    bool closed_ = false;
    std::vector<Waiter> waiters_;
};

class BroadcastReceiver {
public:
    BroadcastReceiver() = default;
    BroadcastReceiver(BroadcastReceiver&& other) noexcept;
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept;
    ~BroadcastReceiver();

    // Takes the next item, or tells why there is none.
    Received try_recv();

    // Completes when try_recv() has something new to say (an item, a loss or
    // the close), or with operation_aborted when cancelled. Only one wait at a
    // time; the receiver must not move while it waits.
    template <class CompletionToken>
    auto async_wait(CompletionToken&& token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            [this](auto handler) {
                // Taken while the handler's type is known: the wake-up is posted there.
                boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler);
                channel_->start_wait(this, next_, std::move(handler), std::move(executor));
            },
            token);
    }

private:
    friend class BroadcastChannel;
    BroadcastReceiver(std::shared_ptr<BroadcastChannel> channel, std::uint64_t next)
        : channel_(std::move(channel)), next_(next) {}

    std::shared_ptr<BroadcastChannel> channel_;
    std::uint64_t next_ = 0;  // position of the next item to read
};

}  // namespace vorn
