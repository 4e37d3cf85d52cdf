#include "sessions/user_session.hpp"

#include <algorithm>

namespace vorn::event_subscriber {

namespace {

// Ring items without a number are interruption notices, not events.
bool is_event(const events::EncodedEvent& item) { return item.seq != 0; }

}  // namespace

std::string resume_failed_message(std::string_view reason) {
    return R"({"reason":")" + std::string(reason) + R"(","type":"resume.failed"})";
}

UserSession::UserSession(std::size_t capacity, std::uint64_t first_seq, std::size_t retain_bytes,
                         std::shared_ptr<RetainedTotal> total)
    : channel_(BroadcastChannel::create(capacity, retain_bytes)), total_(std::move(total)), next_seq_(first_seq) {}

// Sockets still waiting on the channel learn that no more events will come.
UserSession::~UserSession() {
    channel_->close();
    if (total_) total_->bytes.fetch_sub(held_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void UserSession::note_held(std::size_t now) {
    const auto before = held_.exchange(now, std::memory_order_relaxed);
    if (!total_ || now == before) return;
    if (now < before) {
        total_->bytes.fetch_sub(before - now, std::memory_order_relaxed);
        return;
    }
    const auto total = total_->bytes.fetch_add(now - before, std::memory_order_relaxed) + (now - before);
    auto high = total_->high_mark.load(std::memory_order_relaxed);
    while (total > high && !total_->high_mark.compare_exchange_weak(high, total, std::memory_order_relaxed)) {}
}

std::uint64_t UserSession::deliver(std::shared_ptr<const std::string> body) {
    const auto seq = next_seq_.fetch_add(1, std::memory_order_relaxed);
    note_held(channel_->send({seq, std::move(body)}));
    return seq;
}

void UserSession::shrink_to(std::size_t max_bytes) { note_held(channel_->shrink_to(max_bytes)); }

void UserSession::mark_interrupted() {
    static const auto notice = std::make_shared<const std::string>(resume_failed_message(kResumeInterrupted));
    // Stored before the notice goes into the ring: a socket that subscribes
    // later sees the number when it resumes, one subscribed earlier gets the notice.
    interrupted_before_.store(next_seq_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    note_held(channel_->send({0, notice}));
}

void UserSession::mark_dropped() {
    static const auto notice = std::make_shared<const std::string>(resume_failed_message(kResumeDropped));
    // One notice stands for every drop since the last event: a flood of
    // unreadable frames cannot flood the sockets.
    const auto next = next_seq_.load(std::memory_order_relaxed);
    if (dropped_before_.exchange(next, std::memory_order_relaxed) == next) return;
    note_held(channel_->send({0, notice}));
}

ResumeResult UserSession::resume(std::uint64_t resume_from) const {
    auto held = channel_->newest(kReplayCapacity);
    const auto first = std::find_if(held.begin(), held.end(), is_event);
    if (first == held.end()) return {{}, kResumeNoBuffer};
    const auto last = std::find_if(held.rbegin(), held.rend(), is_event);
    // Wrapping addition: a cursor of 2^64-1 can never be served.
    if (first->seq > resume_from + 1) return {{}, kResumeTooOld};
    // A cursor beyond every number handed out comes from an earlier session
    // of the user (or of an earlier run): the browser missed events.
    if (resume_from > last->seq) return {{}, kResumeTooOld};
    // A cursor from before the latest interruption missed what it lost.
    if (resume_from < interrupted_before_.load(std::memory_order_relaxed)) return {{}, kResumeInterrupted};
    // A cursor from before an event that was dropped missed it.
    if (resume_from < dropped_before_.load(std::memory_order_relaxed)) return {{}, kResumeDropped};
    // Everything after the cursor's own event, which may be just before the window.
    auto after =
        std::find_if(held.begin(), held.end(), [&](const auto& e) { return is_event(e) && e.seq == resume_from; });
    after = after == held.end() ? held.begin() : after + 1;
    held.erase(held.begin(), after);
    return {std::move(held), {}};
}

}  // namespace vorn::event_subscriber
