#include "event_subscriber/user_session.hpp"

#include <algorithm>

namespace vorn::event_subscriber {

UserSession::UserSession(std::size_t capacity) : channel_(BroadcastChannel::create(capacity)) {}

// Sockets still waiting on the channel learn that no more events will come.
UserSession::~UserSession() { channel_->close(); }

std::uint64_t UserSession::deliver(std::shared_ptr<const std::string> body) {
    const auto seq = next_seq_.fetch_add(1, std::memory_order_relaxed);
    channel_->send({seq, std::move(body)});
    return seq;
}

ResumeResult UserSession::resume(std::uint64_t resume_from) const {
    auto held = channel_->newest(kReplayCapacity);
    if (held.empty()) return {{}, kResumeNoBuffer};
    // Wrapping addition: a cursor of 2^64-1 can never be served.
    if (held.front().seq > resume_from + 1) return {{}, kResumeTooOld};
    // A cursor beyond every number handed out comes from an earlier session
    // of the user whose numbers have restarted: the browser missed events.
    if (resume_from > held.back().seq) return {{}, kResumeTooOld};
    held.erase(held.begin(), std::find_if(held.begin(), held.end(), [&](const auto& e) { return e.seq > resume_from; }));
    return {std::move(held), {}};
}

}  // namespace vorn::event_subscriber
