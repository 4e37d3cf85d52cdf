#include "live/shared_deadlines.hpp"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

namespace vorn::live {

boost::asio::execution_context::id SharedDeadlines::id;

SharedDeadlines::Entry::~Entry() {
    if (owner_) owner_->cancel(*this);
}

SharedDeadlines::SharedDeadlines(boost::asio::execution_context& context)
    : boost::asio::execution_context::service(context) {}

SharedDeadlines& SharedDeadlines::of(const boost::asio::any_io_executor& executor) {
    auto& deadlines =
        boost::asio::use_service<SharedDeadlines>(boost::asio::query(executor, boost::asio::execution::context));
    if (!deadlines.timer_) deadlines.timer_.emplace(executor);
    return deadlines;
}

void SharedDeadlines::arm(Entry& entry, std::size_t lane, Clock::time_point due) {
    if (shut_down_) return;
    if (entry.owner_) unlink(entry);
    entry.owner_ = this;
    entry.due_ = due;
    entry.lane_ = static_cast<std::uint8_t>(lane);
    auto& list = lanes_[lane];
    Entry* before = list.last;
    while (before && before->due_ > due) before = before->previous_;
    entry.previous_ = before;
    entry.next_ = before ? before->next_ : list.first;
    (entry.next_ ? entry.next_->previous_ : list.last) = &entry;
    (before ? before->next_ : list.first) = &entry;
    ++armed_;
    if (!waiting_until_ || due < *waiting_until_) wait_for_earliest();
}

void SharedDeadlines::cancel(Entry& entry) {
    if (entry.owner_ != this) return;
    unlink(entry);
    // A pending wait with nothing to wait for would keep the context's run() going.
    if (armed_ == 0 && waiting_until_ && timer_) {
        waiting_until_.reset();
        timer_->cancel();
    }
}

void SharedDeadlines::unlink(Entry& entry) {
    auto& list = lanes_[entry.lane_];
    (entry.previous_ ? entry.previous_->next_ : list.first) = entry.next_;
    (entry.next_ ? entry.next_->previous_ : list.last) = entry.previous_;
    entry.previous_ = entry.next_ = nullptr;
    entry.owner_ = nullptr;
    --armed_;
}

void SharedDeadlines::wait_for_earliest() {
    std::optional<Clock::time_point> earliest;
    for (const auto& list : lanes_)
        if (list.first && (!earliest || list.first->due_ < *earliest)) earliest = list.first->due_;
    if (!earliest) return;
    waiting_until_ = earliest;
    // Setting the expiry ends the wait for an earlier setting (its handler sees the abort).
    timer_->expires_at(*earliest);
    timer_->async_wait([this](boost::system::error_code ec) {
        if (!ec) on_timer();
    });
}

// Calls every entry whose deadline has passed, earliest first; an entry
// armed again for a moment already past is called again in the same round.
void SharedDeadlines::on_timer() {
    waiting_until_.reset();
    const auto now = Clock::now();
    for (;;) {
        Entry* earliest = nullptr;
        for (const auto& list : lanes_)
            if (list.first && list.first->due_ <= now && (!earliest || list.first->due_ < earliest->due_))
                earliest = list.first;
        if (!earliest) break;
        unlink(*earliest);
        earliest->on_deadline();
        if (shut_down_) return;
    }
    if (!waiting_until_) wait_for_earliest();
}

// Entries that outlive the context (their owners are destroyed later) must not reach back here.
void SharedDeadlines::shutdown() {
    shut_down_ = true;
    for (auto& list : lanes_)
        while (list.first) unlink(*list.first);
    waiting_until_.reset();
    timer_.reset();
}

}  // namespace vorn::live
