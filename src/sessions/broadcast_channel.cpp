/*
 * Passes items from senders to many receivers through one bounded ring. Positions only grow: head_
 * is the oldest item held, tail_ the next to be written, and position % capacity_ is the slot.
 * Each receiver keeps its own next position, so a slow one delays nobody; it finds itself behind
 * head_ and learns how many items it lost. One that has caught up can register a listener for a
 * single wake-up: a send or close takes the whole waiting list and posts it, directly or through
 * the batch open on that thread. One mutex guards ring, counters and waiting list.
 */
#include "sessions/broadcast_channel.hpp"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include <exception>

#include <algorithm>

namespace vorn::event_subscriber {

namespace asio = boost::asio;

namespace {

// Per thread, so a batch gathers only the wake-ups caused on the thread that opened it.
thread_local BroadcastWakeBatch* current_batch = nullptr;

void post_wake(const asio::any_io_executor& executor, std::shared_ptr<BroadcastListener> listener) {
    // The handler owns the listener, which therefore stays alive until the call has run.
    asio::post(executor, [listener = std::move(listener)] { listener->on_broadcast(); });
}

std::size_t body_size(const BroadcastItem& item) { return item.body ? item.body->size() : 0; }

}  // namespace

std::shared_ptr<BroadcastChannel> BroadcastChannel::create(std::size_t capacity, std::size_t max_bytes) {
    // Must be held by a shared_ptr, since subscribe() calls shared_from_this().
    return std::make_shared<BroadcastChannel>(capacity, max_bytes);
}

BroadcastChannel::BroadcastChannel(std::size_t capacity, std::size_t max_bytes)
    : capacity_(capacity), max_bytes_(max_bytes) {}

std::size_t BroadcastChannel::send(BroadcastItem item) {
    std::unique_lock lock(mutex_);
    // With capacity 4, head_ 3 and tail_ 7 the ring is full: position 3 is dropped, and the new
    // item, position 7, goes into the same slot, 7 % 4 = 3.
    if (tail_ - head_ == capacity_) drop_oldest();
    bytes_ += body_size(item);
    // Until the ring has reached its full size, tail_ equals ring_.size(), so push_back lands in
    // the slot that the modulo would give.
    if (ring_.size() < capacity_)
        ring_.push_back(std::move(item));
    else
        ring_[tail_ % capacity_] = std::move(item);
    // Counted before the trimming, whose "> 1" then keeps the item just sent even if it alone
    // exceeds max_bytes_.
    ++tail_;
    while (bytes_ > max_bytes_ && tail_ - head_ > 1) drop_oldest();
    // Read now because wake_all() gives up the lock.
    const auto held = bytes_;
    wake_all(std::move(lock));
    return held;
}

// Trims once and leaves max_bytes_ as it was, so later sends may fill the ring beyond this figure
// again.
std::size_t BroadcastChannel::shrink_to(std::size_t max_bytes) {
    std::lock_guard lock(mutex_);
    while (bytes_ > max_bytes && tail_ - head_ > 1) drop_oldest();
    return bytes_;
}

// Releases the oldest item's body at once: what the ring no longer holds
// costs no memory, even while its slot waits to be reused.
void BroadcastChannel::drop_oldest() {
    auto& oldest = ring_[head_ % capacity_];
    // Subtracted before the slot is cleared, while the body's size can still be read.
    bytes_ -= body_size(oldest);
    oldest = {};
    ++head_;
}

BroadcastReceiver BroadcastChannel::subscribe() {
    std::lock_guard lock(mutex_);
    ++receivers_;
    // Starting at tail_ means the receiver sees only items sent from now on.
    return BroadcastReceiver(shared_from_this(), tail_);
}

std::size_t BroadcastChannel::receiver_count() const {
    std::lock_guard lock(mutex_);
    return receivers_;
}

std::size_t BroadcastChannel::held_bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::vector<BroadcastItem> BroadcastChannel::newest(std::size_t count) const {
    std::lock_guard lock(mutex_);
    const std::uint64_t n = std::min<std::uint64_t>(count, tail_ - head_);
    std::vector<BroadcastItem> items;
    items.reserve(n);
    // Oldest first: with head_ 2 and tail_ 7, a count of 3 copies positions 4, 5 and 6.
    for (std::uint64_t position = tail_ - n; position < tail_; ++position) items.push_back(ring_[position % capacity_]);
    return items;
}

void BroadcastChannel::close() {
    std::unique_lock lock(mutex_);
    // Items still held stay readable; a receiver is told Closed only after it has taken them.
    closed_ = true;
    wake_all(std::move(lock));
}

Received BroadcastChannel::try_recv(std::uint64_t& next) const {
    std::lock_guard lock(mutex_);
    if (next < head_) {
        // A receiver at 2 with head_ at 5 is told of 3 lost items and moved to 5, where its next
        // call goes on.
        Received lagged{Received::Status::Lagged, {}, head_ - next};
        next = head_;
        return lagged;
    }
    if (next == tail_) return {closed_ ? Received::Status::Closed : Received::Status::Empty, {}, 0};
    return {Received::Status::Item, ring_[next++ % capacity_], 0};
}

Received::Status BroadcastChannel::try_recv_many(std::uint64_t& next, std::size_t max, std::size_t max_bytes,
                                                 std::vector<BroadcastItem>& out, std::uint64_t& lost, Waiter* listen,
                                                 bool& listening) {
    listening = false;
    std::lock_guard lock(mutex_);
    if (next < head_) {
        lost += head_ - next;
        next = head_;
    }
    std::size_t taken = 0;
    for (std::size_t bytes = 0; next < tail_ && taken < max; ++taken) {
        const auto& item = ring_[next % capacity_];
        bytes += body_size(item);
        // The first item is taken whatever its size, or one large body would block the receiver
        // for good. With max_bytes 100 and bodies of 60 and 50, the second makes 110, so the loop
        // stops with next still on it.
        if (taken > 0 && bytes > max_bytes) break;
        out.push_back(item);
        ++next;
    }
    if (taken == 0 && closed_) return Received::Status::Closed;
    // Registered under the same lock as the read, so no send can slip in between and go unnoticed.
    // This happens even if items were taken, but not when a limit left some behind: listening then
    // stays false and the caller has to read again.
    if (listen && next == tail_ && !closed_) {
        waiters_.push_back(std::move(*listen));
        listening = true;
    }
    return taken > 0 ? Received::Status::Item : Received::Status::Empty;
}

void BroadcastChannel::listen(const BroadcastReceiver* receiver, std::uint64_t next,
                              std::shared_ptr<BroadcastListener> listener, asio::any_io_executor executor) {
    {
        std::lock_guard lock(mutex_);
        if (next == tail_ && !closed_) {
            waiters_.push_back({receiver, std::move(listener), std::move(executor)});
            return;
        }
    }
    // Something arrived between the receiver's last try and this request.
    post_wake(executor, std::move(listener));
}

void BroadcastChannel::stop_listening(const BroadcastReceiver* receiver) {
    std::shared_ptr<BroadcastListener> withdrawn;  // released after the lock
    std::lock_guard lock(mutex_);
    // Finds only a listener still waiting; a wake-up already posted or batched will run all the
    // same.
    auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.receiver == receiver; });
    if (it == waiters_.end()) return;
    withdrawn = std::move(it->listener);
    waiters_.erase(it);
}

void BroadcastChannel::unsubscribe(const BroadcastReceiver* receiver) {
    // Called before locking because it takes the same mutex, which is not recursive.
    stop_listening(receiver);
    std::lock_guard lock(mutex_);
    --receivers_;
}

// Listeners are called on their own executors, never inside the sender,
// which may be on another thread.
void BroadcastChannel::wake_all(std::unique_lock<std::mutex> lock) {
    if (waiters_.empty()) return;
    // Swapped with a scratch list: both keep their storage, so steady
    // traffic allocates nothing here. No listener runs inside this function,
    // so the scratch list is never in use twice on one thread.
    thread_local std::vector<Waiter> woken;
    woken.swap(waiters_);
    // Unlocked before posting, so senders and receivers need not wait for it.
    lock.unlock();
    if (auto* batch = BroadcastWakeBatch::current()) {
        for (auto& waiter : woken) batch->add(std::move(waiter.executor), std::move(waiter.listener));
    } else {
        for (auto& waiter : woken) post_wake(waiter.executor, std::move(waiter.listener));
    }
    woken.clear();
}

BroadcastReceiver::BroadcastReceiver(BroadcastReceiver&& other) noexcept
    : channel_(std::move(other.channel_)), next_(other.next_) {}

BroadcastReceiver& BroadcastReceiver::operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
        // Leaves the old channel first, while channel_ still points to it.
        reset();
        channel_ = std::move(other.channel_);
        next_ = other.next_;
    }
    return *this;
}

BroadcastReceiver::~BroadcastReceiver() { reset(); }

void BroadcastReceiver::reset() {
    if (channel_) channel_->unsubscribe(this);
    channel_.reset();
}

Received BroadcastReceiver::try_recv() { return channel_->try_recv(next_); }

Received::Status BroadcastReceiver::try_recv_many(std::size_t max, std::vector<BroadcastItem>& out, std::uint64_t& lost,
                                                  std::size_t max_bytes) {
    bool listening = false;
    return channel_->try_recv_many(next_, max, max_bytes, out, lost, nullptr, listening);
}

Received::Status BroadcastReceiver::try_recv_many_and_listen(std::size_t max, std::size_t max_bytes,
                                                             std::vector<BroadcastItem>& out, std::uint64_t& lost,
                                                             std::shared_ptr<BroadcastListener> listener,
                                                             asio::any_io_executor executor, bool& listening) {
    // Built up front, but moved into the waiting list only if the read catches up.
    BroadcastChannel::Waiter waiter{this, std::move(listener), std::move(executor)};
    return channel_->try_recv_many(next_, max, max_bytes, out, lost, &waiter, listening);
}

void BroadcastReceiver::listen(std::shared_ptr<BroadcastListener> listener, asio::any_io_executor executor) {
    channel_->listen(this, next_, std::move(listener), std::move(executor));
}

void BroadcastReceiver::stop_listening() {
    if (channel_) channel_->stop_listening(this);
}

// Batches nest as a stack: the innermost collects, and each must end on its own thread in reverse
// order of creation.
BroadcastWakeBatch::BroadcastWakeBatch() : outer_(current_batch) { current_batch = this; }

BroadcastWakeBatch::~BroadcastWakeBatch() noexcept {
    current_batch = outer_;
    for (auto& group : groups_) {
        // Taken before the list is moved into the handler, since the error message needs it.
        const auto count = group.listeners.size();
        try {
            asio::post(group.executor, [listeners = std::move(group.listeners)] {
                for (const auto& listener : listeners) listener->on_broadcast();
            });
        } catch (const std::exception& e) {
            // Those sockets see the events with the next wake-up, or their heartbeat finds them stuck.
            spdlog::error("live wake-ups not posted sockets={} error={}", count, e.what());
        }
    }
}

BroadcastWakeBatch* BroadcastWakeBatch::current() { return current_batch; }

void BroadcastWakeBatch::add(asio::any_io_executor executor, std::shared_ptr<BroadcastListener> listener) {
    // One group per executor means one post each: two listeners on one executor and a third on
    // another make two posts, not three.
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.executor == executor; });
    if (it == groups_.end()) it = groups_.insert(groups_.end(), Group{std::move(executor), {}});
    it->listeners.push_back(std::move(listener));
}

}  // namespace vorn::event_subscriber
