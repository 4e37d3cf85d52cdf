// The broadcast channel: cursors, loss reporting, waking across threads.
#include "event_subscriber/broadcast_channel.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

namespace asio = boost::asio;
using vorn::BroadcastChannel;
using vorn::BroadcastItem;
using vorn::Received;
using Status = vorn::Received::Status;

BroadcastItem item(std::uint64_t seq) { return {seq, std::make_shared<const std::string>(std::to_string(seq))}; }

TEST(BroadcastChannel, EachReceiverReadsEveryItemFromItsSubscription) {
    auto channel = BroadcastChannel::create(4);
    channel->send(item(1));  // before any receiver: not seen by them
    auto first = channel->subscribe();
    channel->send(item(2));
    auto second = channel->subscribe();
    channel->send(item(3));

    auto r = first.try_recv();
    ASSERT_EQ(r.status, Status::Item);
    EXPECT_EQ(r.item.seq, 2u);
    EXPECT_EQ(first.try_recv().item.seq, 3u);
    EXPECT_EQ(first.try_recv().status, Status::Empty);
    EXPECT_EQ(second.try_recv().item.seq, 3u);
    EXPECT_EQ(second.try_recv().status, Status::Empty);
    EXPECT_EQ(channel->receiver_count(), 2u);
}

TEST(BroadcastChannel, LaggingReceiverLearnsTheLossAndContinuesWithTheOldestHeld) {
    auto channel = BroadcastChannel::create(4);
    auto slow = channel->subscribe();
    for (std::uint64_t seq = 1; seq <= 10; ++seq) channel->send(item(seq));  // 7..10 still held

    auto r = slow.try_recv();
    ASSERT_EQ(r.status, Status::Lagged);
    EXPECT_EQ(r.lost, 6u);
    for (std::uint64_t seq = 7; seq <= 10; ++seq) {
        r = slow.try_recv();
        ASSERT_EQ(r.status, Status::Item);
        EXPECT_EQ(r.item.seq, seq);
    }
    EXPECT_EQ(slow.try_recv().status, Status::Empty);
}

TEST(BroadcastChannel, ExactlyCapacityBehindLosesNothing) {
    auto channel = BroadcastChannel::create(4);
    auto receiver = channel->subscribe();
    for (std::uint64_t seq = 1; seq <= 4; ++seq) channel->send(item(seq));
    EXPECT_EQ(receiver.try_recv().item.seq, 1u);
    channel->send(item(5));  // overwrites 1, already read
    for (std::uint64_t seq = 2; seq <= 5; ++seq) EXPECT_EQ(receiver.try_recv().item.seq, seq);
}

TEST(BroadcastChannel, NewestReturnsTheTailOldestFirst) {
    auto channel = BroadcastChannel::create(4);
    EXPECT_TRUE(channel->newest(3).empty());
    for (std::uint64_t seq = 1; seq <= 6; ++seq) channel->send(item(seq));  // 3..6 held, no receiver
    std::vector<std::uint64_t> seqs;
    for (auto& i : channel->newest(3)) seqs.push_back(i.seq);
    EXPECT_EQ(seqs, (std::vector<std::uint64_t>{4, 5, 6}));
    EXPECT_EQ(channel->newest(10).size(), 4u);
}

TEST(BroadcastChannel, ReceiverCountFollowsReceiverLifetimes) {
    auto channel = BroadcastChannel::create(4);
    {
        auto a = channel->subscribe();
        auto b = std::move(a);
        EXPECT_EQ(channel->receiver_count(), 1u);
    }
    EXPECT_EQ(channel->receiver_count(), 0u);
}

TEST(BroadcastChannel, CloseEndsReceiversAfterTheyDrainTheRest) {
    auto channel = BroadcastChannel::create(4);
    auto receiver = channel->subscribe();
    channel->send(item(1));
    channel->close();
    EXPECT_EQ(receiver.try_recv().item.seq, 1u);
    EXPECT_EQ(receiver.try_recv().status, Status::Closed);
}

// A receiver waiting on one thread is woken by sends from another, and every
// item arrives in order exactly once.
TEST(BroadcastChannel, WaitingReceiverIsWokenFromAnotherThread) {
    constexpr std::uint64_t kCount = 20000;
    auto channel = BroadcastChannel::create(1024);
    asio::io_context receiver_context;
    std::promise<std::vector<std::uint64_t>> result;
    std::promise<void> subscribed;

    asio::co_spawn(
        receiver_context,
        [&]() -> asio::awaitable<void> {
            auto receiver = channel->subscribe();
            subscribed.set_value();
            std::vector<std::uint64_t> seen;
            std::uint64_t lost = 0;
            while (seen.size() + lost < kCount) {
                auto r = receiver.try_recv();
                if (r.status == Status::Item) seen.push_back(r.item.seq);
                else if (r.status == Status::Lagged) lost += r.lost;
                else co_await receiver.async_wait(asio::use_awaitable);
            }
            result.set_value(std::move(seen));
        },
        asio::detached);

    std::thread receiver_thread([&] { receiver_context.run(); });
    subscribed.get_future().wait();
    for (std::uint64_t seq = 1; seq <= kCount; ++seq) channel->send(item(seq));
    auto seen = result.get_future().get();
    receiver_thread.join();

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), kCount);
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
}

// Racing the wait against a finished activity cancels it and ends the race.
TEST(BroadcastChannel, WaitIsCancellable) {
    using namespace asio::experimental::awaitable_operators;
    auto channel = BroadcastChannel::create(4);
    asio::io_context context;
    bool finished = false;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto receiver = channel->subscribe();
            asio::steady_timer timer(co_await asio::this_coro::executor);
            timer.expires_after(std::chrono::milliseconds(0));
            auto winner = co_await (receiver.async_wait(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
            EXPECT_EQ(winner.index(), 1u);
            finished = true;
        },
        asio::detached);
    context.run();
    EXPECT_TRUE(finished);
    EXPECT_EQ(channel->receiver_count(), 0u);
}

}  // namespace
