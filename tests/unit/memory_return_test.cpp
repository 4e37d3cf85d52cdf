// When the sessions' memory is given back: at the first quiet look after
// their text changed, once, and never during steady change.
#include "event_subscriber/memory_return.hpp"

#include <gtest/gtest.h>

namespace {

using vorn::event_subscriber::BurstEnd;

TEST(BurstEnd, TrimsOnceAtTheFirstQuietLookAfterAChange) {
    constexpr std::size_t MiB = 1 << 20;
    BurstEnd burst_end;
    EXPECT_FALSE(burst_end.look(0, 0));          // idle from the start: nothing to give back
    EXPECT_FALSE(burst_end.look(0, 500 * MiB));  // a burst came and went between two looks
    EXPECT_TRUE(burst_end.look(0, 0));           // then quiet: trim
    EXPECT_FALSE(burst_end.look(0, 0));          // once
    EXPECT_FALSE(burst_end.look(40 * MiB, 40 * MiB));
    EXPECT_FALSE(burst_end.look(80 * MiB, 80 * MiB));  // still changing
    EXPECT_TRUE(burst_end.look(80 * MiB, 80 * MiB));   // held steady
    EXPECT_FALSE(burst_end.look(80 * MiB, 81 * MiB));  // events came and were dropped again
    EXPECT_TRUE(burst_end.look(80 * MiB, 80 * MiB));
}

}  // namespace
