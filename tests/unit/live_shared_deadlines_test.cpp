#include "live/shared_deadlines.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vorn::live::SharedDeadlines;

struct Probe final : SharedDeadlines::Entry {
    Probe(int name, std::vector<int>& calls) : name(name), calls(calls) {}
    void on_deadline() override {
        calls.push_back(name);
        if (then) std::exchange(then, {})(*this);
    }
    int name;
    std::vector<int>& calls;
    std::function<void(Probe&)> then;  // runs once, on the first call
};

// Deadlines of all lanes come in time order, each once; one armed again
// from its call comes again; cancelled and destroyed ones never come; and
// with nothing armed no wait is left to keep run() going.
TEST(SharedDeadlines, CallsEveryDueEntryOnceInTimeOrder) {
    boost::asio::io_context context;
    auto& deadlines = SharedDeadlines::of(context.get_executor());
    const auto start = SharedDeadlines::Clock::now();
    std::vector<int> calls;
    Probe last(1, calls), first(2, calls), middle(3, calls), cancelled(4, calls);
    auto destroyed = std::make_unique<Probe>(5, calls);
    first.then = [&](Probe& self) { deadlines.arm(self, 1, start + 40ms); };
    deadlines.arm(last, 0, start + 30ms);
    deadlines.arm(first, 1, start + 10ms);
    deadlines.arm(middle, 0, start + 20ms);  // before `last` on the same lane
    deadlines.arm(cancelled, 2, start + 5ms);
    deadlines.arm(*destroyed, 2, start + 5ms);
    deadlines.cancel(cancelled);
    destroyed.reset();
    EXPECT_EQ(deadlines.armed_count(), 3u);

    context.run_for(10s);
    EXPECT_TRUE(context.stopped()) << "a wait outlived the last deadline";
    EXPECT_EQ(calls, (std::vector<int>{2, 3, 1, 2}));
    EXPECT_EQ(deadlines.armed_count(), 0u);
    EXPECT_FALSE(first.armed());
}

// Arming again replaces the deadline (a moment already past comes at once),
// and cancelling the last entry ends the wait for a far deadline.
TEST(SharedDeadlines, ArmingAgainReplacesTheDeadlineAndCancellingEndsTheWait) {
    boost::asio::io_context context;
    auto& deadlines = SharedDeadlines::of(context.get_executor());
    std::vector<int> calls;
    Probe moved(1, calls), far(2, calls);
    deadlines.arm(moved, 0, SharedDeadlines::Clock::now() + 1h);
    deadlines.arm(moved, 1, SharedDeadlines::Clock::now() - 1ms);
    deadlines.arm(far, 0, SharedDeadlines::Clock::now() + 1h);
    moved.then = [&](Probe&) { deadlines.cancel(far); };

    context.run_for(10s);
    EXPECT_TRUE(context.stopped()) << "the wait for the cancelled deadline went on";
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_EQ(deadlines.armed_count(), 0u);
}

}  // namespace
