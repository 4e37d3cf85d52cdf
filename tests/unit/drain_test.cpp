/*
 * Checks the two notices a drain gives: one to each holder of a watch once the stop has begun, and
 * one to whoever began it when no watch is left and the entrance is closed. Notices run on the
 * executor passed in, so a test runs the io_context before it looks at their effect.
 */
#include "http/drain.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <optional>

namespace {

using vorn::http::Drain;

// Holders hear of the stop once, also those that open during it; the one
// who began it hears only when every holder is gone and the acceptor closed.
TEST(Drain, TellsEveryHolderAndReportsEmptyOnlyWhenNothingCanStillCome) {
    boost::asio::io_context context;
    Drain drain;
    int told = 0;
    bool empty = false;
    std::optional<Drain::Watch> first = drain.watch(context.get_executor(), [&] { ++told; });
    std::optional<Drain::Watch> second = drain.watch(context.get_executor(), [&] { ++told; });
    EXPECT_FALSE(drain.stopping());

    drain.begin(context.get_executor(), [&] { empty = true; });
    EXPECT_TRUE(drain.stopping());
    context.run();
    // A run() that finds no more work stops the context; without restart() the next run() would
    // return at once and deliver nothing.
    context.restart();
    EXPECT_EQ(told, 2);

    std::optional<Drain::Watch> late = drain.watch(context.get_executor(), [&] { ++told; });
    first.reset();
    second.reset();
    context.run();
    context.restart();
    EXPECT_EQ(told, 3);
    EXPECT_EQ(drain.watched(), 1u);

    late.reset();
    context.run();
    context.restart();
    EXPECT_FALSE(empty) << "the acceptor may still hand over a connection";
    drain.close_entrance();
    context.run();
    EXPECT_TRUE(empty);
}

TEST(Drain, AMovedWatchIsReleasedOnce) {
    boost::asio::io_context context;
    Drain drain;
    Drain::Watch moved;
    {
        Drain::Watch watch = drain.watch(context.get_executor(), [] {});
        moved = std::move(watch);
    }
    // The moved-from watch is already destroyed here; had it released as well, the count would be
    // 0.
    EXPECT_EQ(drain.watched(), 1u);
    moved = {};
    EXPECT_EQ(drain.watched(), 0u);
}

}  // namespace
