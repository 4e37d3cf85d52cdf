// A user session: numbering, the replay window, resume answers, and the map's
// acquire and release.
#include "sessions/session_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using vorn::event_subscriber::kResumeNoBuffer;
using vorn::event_subscriber::kResumeTooOld;
using vorn::event_subscriber::SessionMap;
using vorn::event_subscriber::UserSession;

std::shared_ptr<const std::string> body() { return std::make_shared<const std::string>(R"("type":"x"})"); }

void deliver_many(UserSession& session, int count) {
    for (int i = 0; i < count; ++i) session.deliver(body());
}

std::vector<std::uint64_t> seqs(const vorn::event_subscriber::ResumeResult& r) {
    std::vector<std::uint64_t> out;
    out.reserve(r.events.size());
    for (auto& e : r.events) out.push_back(e.seq);
    return out;
}

TEST(UserSession, NumbersFromOneAndKeepsTheNewest500) {
    UserSession session(vorn::event_subscriber::kBroadcastCapacity);
    EXPECT_EQ(session.deliver(body()), 1u);
    deliver_many(session, 500);  // 501 in all: seq 1 evicted
    auto all = session.resume(1);
    ASSERT_TRUE(all.failure.empty());
    ASSERT_EQ(all.events.size(), 500u);
    EXPECT_EQ(all.events.front().seq, 2u);
    EXPECT_EQ(all.events.back().seq, 501u);
    EXPECT_EQ(session.resume(0).failure, kResumeTooOld);
}

struct ResumeCase {
    const char* name;
    int delivered;  // events 1..delivered were handed out
    std::uint64_t resume_from;
    std::string_view failure;
    std::uint64_t first, last;  // replayed range when it succeeds (0, 0: none)
};

class Resume : public testing::TestWithParam<ResumeCase> {};

TEST_P(Resume, AnswersAsTheBufferAllows) {
    const auto& c = GetParam();
    UserSession session(vorn::event_subscriber::kBroadcastCapacity);
    deliver_many(session, c.delivered);
    auto result = session.resume(c.resume_from);
    EXPECT_EQ(result.failure, c.failure);
    std::vector<std::uint64_t> expected;
    for (auto s = c.first; s != 0 && s <= c.last; ++s) expected.push_back(s);
    EXPECT_EQ(seqs(result), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Resume,
                         testing::Values(ResumeCase{"empty_buffer", 0, 0, kResumeNoBuffer, 0, 0},
                                         ResumeCase{"all_ten", 10, 0, {}, 1, 10}, ResumeCase{"some", 10, 7, {}, 8, 10},
                                         ResumeCase{"up_to_date", 10, 10, {}, 0, 0},
                                         // Beyond the last number: from an earlier session, events were missed.
                                         ResumeCase{"beyond_last", 10, 25, kResumeTooOld, 0, 0},
                                         ResumeCase{"largest_cursor", 10, 18446744073709551615ull, kResumeTooOld, 0, 0},
                                         ResumeCase{"gap_before_buffer", 504, 3, kResumeTooOld, 0, 0},
                                         ResumeCase{"whole_buffer", 504, 4, {}, 5, 504}),
                         [](const auto& info) { return std::string(info.param.name); });

// An interruption of the events stream after a cursor: the events written
// meanwhile cannot be replayed, so the resume fails; a cursor after it is served.
TEST(UserSession, ResumeAcrossAnInterruptionFails) {
    UserSession session(vorn::event_subscriber::kBroadcastCapacity);
    deliver_many(session, 3);
    session.mark_interrupted();
    deliver_many(session, 2);  // 4, 5
    for (std::uint64_t cursor : {0, 2, 3})
        EXPECT_EQ(session.resume(cursor).failure, vorn::event_subscriber::kResumeInterrupted) << cursor;
    EXPECT_EQ(seqs(session.resume(4)), (std::vector<std::uint64_t>{5}));
    EXPECT_TRUE(session.resume(5).failure.empty());

    // The notice itself may have left the replay window (by count or by
    // bytes) while the event right after it is still held: still a failure.
    UserSession past_window(vorn::event_subscriber::kBroadcastCapacity);
    deliver_many(past_window, 5);
    past_window.mark_interrupted();
    deliver_many(past_window, vorn::event_subscriber::kReplayCapacity);  // 6 .. 505, the notice just outside
    EXPECT_EQ(past_window.resume(5).failure, vorn::event_subscriber::kResumeInterrupted);
    EXPECT_EQ(seqs(past_window.resume(504)), (std::vector<std::uint64_t>{505}));

    const auto big = std::make_shared<const std::string>(1000, 'x');
    UserSession past_bytes(vorn::event_subscriber::kBroadcastCapacity, 1, 2 * big->size());
    past_bytes.deliver(big);
    past_bytes.mark_interrupted();
    past_bytes.deliver(big);
    past_bytes.deliver(big);  // the notice and event 1 are dropped, 2 and 3 held
    EXPECT_EQ(past_bytes.resume(1).failure, vorn::event_subscriber::kResumeInterrupted);
    EXPECT_EQ(seqs(past_bytes.resume(2)), (std::vector<std::uint64_t>{3}));

    UserSession only_interrupted(vorn::event_subscriber::kBroadcastCapacity);
    only_interrupted.mark_interrupted();
    EXPECT_EQ(only_interrupted.resume(0).failure, kResumeNoBuffer);
}

// The ring keeps at most the byte bound of event text, dropping the oldest
// first (but always the newest event); replay then fails honestly for a cursor
// the bytes no longer reach.
TEST(UserSession, RetainsAtMostTheByteBound) {
    const std::string text(1000, 'x');
    auto sized = [&] { return std::make_shared<const std::string>(text); };
    UserSession session(vorn::event_subscriber::kBroadcastCapacity, 1, 10 * text.size());
    for (int i = 0; i < 100; ++i) session.deliver(sized());
    EXPECT_EQ(session.held_bytes(), 10 * text.size());
    EXPECT_EQ(seqs(session.resume(90)), (std::vector<std::uint64_t>{91, 92, 93, 94, 95, 96, 97, 98, 99, 100}));
    EXPECT_EQ(session.resume(89).failure, kResumeTooOld);

    UserSession tiny(vorn::event_subscriber::kBroadcastCapacity, 1, 10);
    tiny.deliver(sized());
    tiny.deliver(sized());
    EXPECT_EQ(tiny.held_bytes(), text.size());
    EXPECT_EQ(seqs(tiny.resume(1)), (std::vector<std::uint64_t>{2}));
}

TEST(SessionMap, FirstAcquireCreatesLaterOnesJoin) {
    SessionMap map;
    auto first = map.acquire(7);
    auto second = map.acquire(7);
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(second.created);
    EXPECT_EQ(first.session, second.session);
    EXPECT_EQ(first.session->receiver_count(), 2u);
}

// A clock that stands still: every session's first number comes from the map's floor.
std::uint64_t frozen_clock() { return 1; }

TEST(SessionMap, LastReleaseRemovesAndTheNextSessionNumbersPastTheLast) {
    SessionMap map(SIZE_MAX, frozen_clock);
    auto a = std::make_unique<SessionMap::Acquired>(map.acquire(7));
    auto b = std::make_unique<SessionMap::Acquired>(map.acquire(7));
    a->session->deliver(body());
    a.reset();
    EXPECT_FALSE(map.release(7));  // b still listens
    EXPECT_TRUE(map.find(7));
    b.reset();
    EXPECT_TRUE(map.release(7));
    EXPECT_FALSE(map.find(7));
    EXPECT_FALSE(map.release(7));

    auto c = map.acquire(7);
    EXPECT_TRUE(c.created);
    EXPECT_EQ(c.session->resume(1).failure, kResumeNoBuffer);
    // The first session handed out 1; a cursor of 1 must never look like the
    // one just before the new session's first number.
    EXPECT_EQ(c.session->deliver(body()), 3u);
    EXPECT_EQ(c.session->resume(1).failure, kResumeTooOld);
    EXPECT_TRUE(c.session->resume(2).failure.empty());
}

// An idle session ends only with the mark of its latest idleness: a socket
// that joined and left in between makes the earlier mark stale.
TEST(SessionMap, AnIdleSessionEndsOnlyWithItsLatestMark) {
    SessionMap map(SIZE_MAX, frozen_clock);
    auto first = std::make_unique<SessionMap::Acquired>(map.acquire(7));
    const auto seq = first->session->deliver(body());
    first.reset();
    const auto stale = map.leave(7);
    ASSERT_TRUE(stale);
    {
        auto back = map.acquire(7);
        EXPECT_FALSE(back.created);  // the same session, its replay intact
        EXPECT_TRUE(back.session->resume(seq - 1).failure.empty());
        EXPECT_FALSE(map.expire(7, *stale));  // a socket holds it
    }
    const auto latest = map.leave(7);
    ASSERT_TRUE(latest);
    EXPECT_FALSE(map.expire(7, *stale));
    EXPECT_TRUE(map.find(7));
    EXPECT_TRUE(map.expire(7, *latest));
    EXPECT_FALSE(map.find(7));
    EXPECT_FALSE(map.leave(7));
}

// Over the bound for all sessions, the largest give up their oldest events
// first, down to a common size, until all hold 7/8 of the bound; a socket
// that had not read them learns of the loss, a resume that needed them fails.
TEST(SessionMap, AboveTheBoundForAllTheLargestSessionsGiveWayFirst) {
    constexpr std::size_t kEvent = 1000;
    SessionMap map(SIZE_MAX, frozen_clock, 8 * kEvent + 100);
    auto large = map.acquire(1);
    auto middle = map.acquire(2);
    auto small = map.acquire(3);
    const auto event = std::make_shared<const std::string>(std::string(kEvent, 'x'));
    for (int i = 0; i < 6; ++i) large.session->deliver(event);
    for (int i = 0; i < 3; ++i) middle.session->deliver(event);
    small.session->deliver(event);
    EXPECT_EQ(map.retained_bytes(), 10 * kEvent);

    map.keep_within_bound();
    // 7/8 of the bound is 7,084 bytes: the largest is cut to 3,084 (3 events), the others fit.
    EXPECT_EQ(large.session->held_bytes(), 3 * kEvent);
    EXPECT_EQ(middle.session->held_bytes(), 3 * kEvent);
    EXPECT_EQ(small.session->held_bytes(), kEvent);
    EXPECT_EQ(map.retained_bytes(), 7 * kEvent);

    std::vector<vorn::event_subscriber::BroadcastItem> read;
    std::uint64_t lost = 0;
    large.receiver.try_recv_many(10, read, lost);
    EXPECT_EQ(lost, 3u);
    EXPECT_EQ(read.size(), 3u);
    EXPECT_EQ(large.session->resume(1).failure, kResumeTooOld);
    EXPECT_EQ(seqs(large.session->resume(3)), (std::vector<std::uint64_t>{4, 5, 6}));

    // Within the bound nothing is dropped.
    small.session->deliver(event);
    map.keep_within_bound();
    EXPECT_EQ(map.retained_bytes(), 8 * kEvent);
    // Sessions that end take their share out of the total.
    small = {};
    EXPECT_TRUE(map.release(3));
    EXPECT_EQ(map.retained_bytes(), 6 * kEvent);
}

// The issue's case: a tab saw 1..5 of a session that ended, another tab's
// session handed out eight numbers, the first tab resumes from 5.
TEST(SessionMap, ACursorOfAnEndedSessionNeverResumesInTheNextOne) {
    for (auto clock : {frozen_clock, SessionMap::microseconds_since_epoch}) {
        SessionMap map(SIZE_MAX, clock);
        std::uint64_t cursor = 0;
        {
            auto tab_a = map.acquire(7);
            for (int i = 0; i < 5; ++i) cursor = tab_a.session->deliver(body());
        }
        ASSERT_TRUE(map.release(7));
        auto tab_b = map.acquire(7);
        deliver_many(*tab_b.session, 8);
        EXPECT_EQ(tab_b.session->resume(cursor).failure, kResumeTooOld);
    }
}

// Numbers of a fresh session start at the clock in microseconds: later than
// any cursor an earlier run of the service handed out, and exact in a browser.
TEST(SessionMap, FirstNumberComesFromTheClock) {
    SessionMap map;
    const auto before = SessionMap::microseconds_since_epoch();
    auto joined = map.acquire(7);
    const auto first = joined.session->deliver(body());
    EXPECT_GE(first, before);
    EXPECT_LT(first, std::uint64_t{1} << 53);
}

TEST(SessionMap, DeliveringWithoutReceiversStoresTheEvent) {
    SessionMap map(SIZE_MAX, frozen_clock);
    auto held = map.acquire(3).session;  // its receiver is already gone
    std::vector<std::uint64_t> ids{3, 4, 3};
    map.for_each_session(ids, [](UserSession& s) { s.deliver(body()); });
    EXPECT_EQ(seqs(held->resume(0)), (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
