/*
 * A bounded broadcast queue: senders write into a ring shared by all receivers, and each receiver
 * keeps its own position. tail_ is the position the next item will get, and position p lives in
 * slot p % capacity_. A receiver calls try_recv until it reports Empty, then waits; waking carries
 * no item, so it has to try again. One mutex guards the ring, the waiters and the counters, and
 * handlers are posted after it is released.
 */
#include "event_subscriber/broadcast_channel.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include <algorithm>
#include <optional>

namespace vorn {

namespace asio = boost::asio;

// Channels must be owned by a shared_ptr, because subscribe and start_wait call shared_from_this.
std::shared_ptr<BroadcastChannel> BroadcastChannel::create(std::size_t capacity) {
    return std::make_shared<BroadcastChannel>(capacity);
}

BroadcastChannel::BroadcastChannel(std::size_t capacity) : capacity_(capacity) {}

void BroadcastChannel::send(BroadcastItem item) {
    std::vector<Waiter> woken;
    {
        std::lock_guard lock(mutex_);
        // While the ring grows, its size equals tail_, so push_back lands in the right slot. Once
        // full, the oldest item is overwritten: with capacity 4, position 5 replaces position 1 in
        // slot 1. The capacity must be at least 1.
        if (ring_.size() < capacity_) ring_.push_back(std::move(item));
        else ring_[tail_ % capacity_] = std::move(item);
        ++tail_;
        // Taking the whole list under the lock means each waiter is completed once; a receiver
        // that waits again joins the new list.
        woken.swap(waiters_);
    }
    for (auto& waiter : woken) complete(std::move(waiter), {});
}

BroadcastReceiver BroadcastChannel::subscribe() {
    std::lock_guard lock(mutex_);
    ++receivers_;
    // Starts at tail_, so a new receiver gets only items sent from now on.
    return BroadcastReceiver(shared_from_this(), tail_);
}

std::size_t BroadcastChannel::receiver_count() const {
    std::lock_guard lock(mutex_);
    return receivers_;
}

std::vector<BroadcastItem> BroadcastChannel::newest(std::size_t count) const {
    std::lock_guard lock(mutex_);
    const std::uint64_t n = std::min<std::uint64_t>({count, ring_.size(), tail_});
    std::vector<BroadcastItem> items;
    items.reserve(n);
    // Oldest first: with capacity 4, tail_ 6 and n 3, positions 3, 4 and 5 come from slots 3, 0
    // and 1.
    for (std::uint64_t position = tail_ - n; position < tail_; ++position) items.push_back(ring_[position % capacity_]);
    return items;
}

void BroadcastChannel::close() {
    std::vector<Waiter> woken;
    {
        std::lock_guard lock(mutex_);
        // Waiters are woken without an error; they learn of the close from try_recv, after the
        // items still in the ring.
        closed_ = true;
        woken.swap(waiters_);
    }
    for (auto& waiter : woken) complete(std::move(waiter), {});
}

Received BroadcastChannel::try_recv(std::uint64_t& next) const {
    std::lock_guard lock(mutex_);
    const std::uint64_t oldest = tail_ - ring_.size();
    // With tail_ 10 and 4 items held, the oldest is 6. A receiver at 3 is told it missed 3 and
    // moved to 6, so its next call gets an item unless more sends overtake it.
    if (next < oldest) {
        Received lagged{Received::Status::Lagged, {}, oldest - next};
        next = oldest;
        return lagged;
    }
    if (next == tail_) return {closed_ ? Received::Status::Closed : Received::Status::Empty, {}, 0};
    return {Received::Status::Item, ring_[next++ % capacity_], 0};
}

void BroadcastChannel::start_wait(const BroadcastReceiver* receiver, std::uint64_t next, WaitHandler handler,
                                  asio::any_io_executor executor) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
        // The receiver pointer serves only as a key to find the wait again, so a receiver should
        // have one wait pending at a time.
        slot.assign([self = shared_from_this(), receiver](asio::cancellation_type type) {
            if ((type & asio::cancellation_type::terminal) != asio::cancellation_type::none) self->cancel_wait(receiver);
        });
    }
    // Tracked: a pending wait keeps its context's run() going, like any I/O.
    Waiter waiter{receiver, std::move(handler), asio::prefer(std::move(executor), asio::execution::outstanding_work.tracked)};
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that send takes, so an item is either seen here or finds the
        // waiter in the list; without this a wake-up could be lost.
        if (next == tail_ && !closed_) {
            waiters_.push_back(std::move(waiter));
            return;
        }
    }
    // Something arrived between the receiver's last try and this wait.
    complete(std::move(waiter), {});
}

void BroadcastChannel::cancel_wait(const BroadcastReceiver* receiver) {
    std::optional<Waiter> cancelled;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.receiver == receiver; });
        if (it == waiters_.end()) return;  // a send already took it and will complete it
        cancelled.emplace(std::move(*it));
        waiters_.erase(it);
    }
    complete(std::move(*cancelled), asio::error::operation_aborted);
}

void BroadcastChannel::unsubscribe() {
    std::lock_guard lock(mutex_);
    --receivers_;
}

// Runs the handler on its own executor, never inside the caller: the sender
// may be on another thread.
void BroadcastChannel::complete(Waiter waiter, boost::system::error_code ec) {
    asio::post(std::move(waiter.work), [handler = std::move(waiter.handler), ec]() mutable {
        // The wait is over: its cancellation handler must not outlive it.
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.clear();
        std::move(handler)(ec);
    });
}

// The source is left with a null channel, so its destructor does not unsubscribe and the count
// stays right.
BroadcastReceiver::BroadcastReceiver(BroadcastReceiver&& other) noexcept
    : channel_(std::move(other.channel_)), next_(other.next_) {}

BroadcastReceiver& BroadcastReceiver::operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
        // The old subscription has to be given up before its channel pointer is overwritten.
        if (channel_) channel_->unsubscribe();
        channel_ = std::move(other.channel_);
        next_ = other.next_;
    }
    return *this;
}

BroadcastReceiver::~BroadcastReceiver() {
    if (channel_) channel_->unsubscribe();
}

// Needs a receiver that has not been moved from, since channel_ is used unchecked.
Received BroadcastReceiver::try_recv() { return channel_->try_recv(next_); }

}  // namespace vorn
