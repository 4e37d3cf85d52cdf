// A bounded broadcast channel: one sender, any number of receivers, each with
// its own cursor into a ring of the newest items: at most `capacity` of them,
// holding at most `max_bytes` of bodies between them (the newest item is kept
// whatever its size). Sending never waits; a receiver that falls behind the
// oldest item held is told how many it lost and continues with that item.
//
// Sender and receivers may live on different threads: a receiver that has
// read everything asks to be told of the next item, and the sender posts
// that call to the receiver's executor. Within a BroadcastWakeBatch those
// calls are gathered and posted once per executor.
#pragma once

#include "events/events.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vorn::event_subscriber {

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

// What a receiver's owner implements to be told that the receiver has
// something new to say (an item, a loss or the close).
class BroadcastListener {
public:
    virtual void on_broadcast() = 0;

protected:
    ~BroadcastListener() = default;
};

class BroadcastReceiver;

class BroadcastChannel : public std::enable_shared_from_this<BroadcastChannel> {
public:
    static constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

    // The ring grows with use up to `capacity` items: idle channels cost nothing.
    static std::shared_ptr<BroadcastChannel> create(std::size_t capacity, std::size_t max_bytes = kUnbounded);

    // Stores the item, dropping the oldest while the ring is over either
    // bound, and wakes every listening receiver. With no receivers the item
    // is still kept, for newest(): that is not an error. Returns the bytes
    // of the bodies held after it.
    std::size_t send(BroadcastItem item);
    // Drops the oldest items while the bodies held exceed `max_bytes` (the
    // newest is kept); receivers that had not read them are told of the loss.
    // Returns the bytes held after it.
    std::size_t shrink_to(std::size_t max_bytes);
    // A receiver that sees only items sent after this call.
    BroadcastReceiver subscribe();
    std::size_t receiver_count() const;
    // Bytes of the bodies held.
    std::size_t held_bytes() const;
    // Copies of the newest items held, at most `count`, oldest first.
    std::vector<BroadcastItem> newest(std::size_t count) const;
    // Receivers read what is left, then see Closed.
    void close();

    BroadcastChannel(std::size_t capacity, std::size_t max_bytes);  // use create()

private:
    friend class BroadcastReceiver;
    struct Waiter {
        const BroadcastReceiver* receiver = nullptr;
        std::shared_ptr<BroadcastListener> listener;
        boost::asio::any_io_executor executor;
    };

    Received try_recv(std::uint64_t& next) const;
    // Takes items for the receiver at `next`; given `listen`, also files it
    // as a waiter when it leaves nothing unread (and says so in `listening`).
    Received::Status try_recv_many(std::uint64_t& next, std::size_t max, std::size_t max_bytes,
                                   std::vector<BroadcastItem>& out, std::uint64_t& lost, Waiter* listen,
                                   bool& listening);
    void listen(const BroadcastReceiver* receiver, std::uint64_t next, std::shared_ptr<BroadcastListener> listener,
                boost::asio::any_io_executor executor);
    void stop_listening(const BroadcastReceiver* receiver);
    void unsubscribe(const BroadcastReceiver* receiver);
    void wake_all(std::unique_lock<std::mutex> lock);
    void drop_oldest();

    // Guards everything below. Held only for copies and bookkeeping, never
    // across a suspension or a listener call.
    mutable std::mutex mutex_;
    const std::size_t capacity_;
    const std::size_t max_bytes_;
    std::vector<BroadcastItem> ring_;  // item at position p lives in ring_[p % capacity_]
    std::uint64_t head_ = 0;           // position of the oldest item held
    std::uint64_t tail_ = 0;           // position of the next item sent
    std::size_t bytes_ = 0;            // bodies of the items held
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
    // Appends up to `max` items to `out` under one lock, and no more than
    // `max_bytes` of bodies unless the first alone is larger; items lost to
    // lagging are added to `lost` and skipped. Returns Item when it took at
    // least one, otherwise Empty or Closed.
    Received::Status try_recv_many(std::size_t max, std::vector<BroadcastItem>& out, std::uint64_t& lost,
                                   std::size_t max_bytes = BroadcastChannel::kUnbounded);
    // The same, and listen() in the same locked step when it leaves nothing
    // unread, whether it took items or found none (one locked step per
    // wake-up instead of two); `listening` tells whether it did.
    Received::Status try_recv_many_and_listen(std::size_t max, std::size_t max_bytes, std::vector<BroadcastItem>& out,
                                              std::uint64_t& lost, std::shared_ptr<BroadcastListener> listener,
                                              boost::asio::any_io_executor executor, bool& listening);

    // Calls listener->on_broadcast() once, posted to `executor`, as soon as
    // try_recv() has something new to say (at once if it already has). One
    // request at a time; stop_listening() or the receiver's end withdraws it.
    // The receiver must not move while a request is pending.
    void listen(std::shared_ptr<BroadcastListener> listener, boost::asio::any_io_executor executor);
    void stop_listening();

    explicit operator bool() const { return channel_ != nullptr; }

private:
    friend class BroadcastChannel;
    BroadcastReceiver(std::shared_ptr<BroadcastChannel> channel, std::uint64_t next)
        : channel_(std::move(channel)), next_(next) {}
    void reset();

    std::shared_ptr<BroadcastChannel> channel_;
    std::uint64_t next_ = 0;  // position of the next item to read
};

// While one is alive on a thread, the wake-ups of that thread's sends are
// gathered and posted when it ends: one task per executor instead of one per
// listener. Fan-out of one envelope to many users runs inside one.
class BroadcastWakeBatch {
public:
    BroadcastWakeBatch();
    // Posts the gathered wake-ups; a post that fails (out of memory) is logged, never thrown.
    ~BroadcastWakeBatch() noexcept;
    BroadcastWakeBatch(const BroadcastWakeBatch&) = delete;
    BroadcastWakeBatch& operator=(const BroadcastWakeBatch&) = delete;

    struct Group {
        boost::asio::any_io_executor executor;
        std::vector<std::shared_ptr<BroadcastListener>> listeners;
    };

private:
    friend class BroadcastChannel;
    static BroadcastWakeBatch* current();
    void add(boost::asio::any_io_executor executor, std::shared_ptr<BroadcastListener> listener);

    BroadcastWakeBatch* outer_;
    std::vector<Group> groups_;
};

}  // namespace vorn::event_subscriber
