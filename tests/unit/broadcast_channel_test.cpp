// The broadcast channel: cursors, loss reporting, waking across threads.
#include "sessions/broadcast_channel.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

namespace asio = boost::asio;
using vorn::event_subscriber::BroadcastChannel;
using vorn::event_subscriber::BroadcastItem;
using vorn::event_subscriber::Received;
using Status = vorn::event_subscriber::Received::Status;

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

// Over the byte bound the oldest items go first, bodies released at once; a
// receiver behind them learns the loss like any lagging one.
TEST(BroadcastChannel, ByteBoundDropsTheOldestAndReleasesThem) {
    auto channel = BroadcastChannel::create(4, 3);  // bodies "1".."9" are one byte each
    auto receiver = channel->subscribe();
    auto first = item(1);
    std::weak_ptr<const std::string> first_body = first.body;
    channel->send(std::move(first));
    for (std::uint64_t seq = 2; seq <= 5; ++seq) channel->send(item(seq));  // 3..5 held
    EXPECT_TRUE(first_body.expired());
    EXPECT_EQ(channel->held_bytes(), 3u);
    auto r = receiver.try_recv();
    ASSERT_EQ(r.status, Status::Lagged);
    EXPECT_EQ(r.lost, 2u);
    EXPECT_EQ(receiver.try_recv().item.seq, 3u);

    channel->send({6, std::make_shared<const std::string>("too large for the bound")});
    ASSERT_EQ(channel->newest(10).size(), 1u);  // the newest is kept whatever its size
    EXPECT_EQ(channel->newest(10).front().seq, 6u);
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

// Counts its wake-ups; drains the receiver it listens on.
struct CountingListener final : vorn::event_subscriber::BroadcastListener,
                                std::enable_shared_from_this<CountingListener> {
    std::function<void()> on_wake;
    int wakes = 0;
    void on_broadcast() override {
        ++wakes;
        if (on_wake) on_wake();
    }
};

// A receiver listening on one thread is woken by sends from another, and
// every item arrives in order exactly once.
TEST(BroadcastChannel, ListeningReceiverIsWokenFromAnotherThread) {
    constexpr std::uint64_t kCount = 20000;
    auto channel = BroadcastChannel::create(1024);
    asio::io_context receiver_context;
    auto work = asio::make_work_guard(receiver_context);
    auto receiver = channel->subscribe();
    auto listener = std::make_shared<CountingListener>();
    std::vector<std::uint64_t> seen;
    std::uint64_t lost = 0;
    // As a live socket does: takes what is there and, once it leaves nothing
    // unread, asks for the next wake-up in the same locked step.
    listener->on_wake = [&] {
        std::vector<BroadcastItem> items;
        for (bool listening = false; !listening;) {
            items.clear();
            const auto status = receiver.try_recv_many_and_listen(64, BroadcastChannel::kUnbounded, items, lost,
                                                                  listener, receiver_context.get_executor(), listening);
            for (const auto& i : items) seen.push_back(i.seq);
            if (seen.size() + lost == kCount) return work.reset();
            if (status != Status::Item) break;
        }
    };
    receiver.listen(listener, receiver_context.get_executor());

    std::thread receiver_thread([&] { receiver_context.run(); });
    for (std::uint64_t seq = 1; seq <= kCount; ++seq) channel->send(item(seq));
    receiver_thread.join();

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), kCount);
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
}

TEST(BroadcastChannel, TryRecvManyTakesInOrderAndCountsLosses) {
    auto channel = BroadcastChannel::create(4);
    auto receiver = channel->subscribe();
    for (std::uint64_t seq = 1; seq <= 7; ++seq) channel->send(item(seq));  // 4..7 held
    std::vector<BroadcastItem> items;
    std::uint64_t lost = 0;
    EXPECT_EQ(receiver.try_recv_many(3, items, lost), Status::Item);
    EXPECT_EQ(lost, 3u);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.front().seq, 4u);
    EXPECT_EQ(receiver.try_recv_many(3, items, lost), Status::Item);
    EXPECT_EQ(items.back().seq, 7u);
    EXPECT_EQ(receiver.try_recv_many(3, items, lost), Status::Empty);
    channel->close();
    EXPECT_EQ(receiver.try_recv_many(3, items, lost), Status::Closed);
}

// A take stops at the byte bound (the first item counts whatever its size),
// and listens in the same step only when it took everything there was: a
// send after that wakes the listener once, a take that left items does not
// listen at all.
TEST(BroadcastChannel, TakeAndListenStopsAtTheByteBoundAndListensOnlyWhenDrained) {
    auto channel = BroadcastChannel::create(8);
    auto receiver = channel->subscribe();
    auto sized = [](std::uint64_t seq, std::size_t size) {
        return BroadcastItem{seq, std::make_shared<const std::string>(size, 'x')};
    };
    channel->send(sized(1, 300));
    channel->send(sized(2, 100));
    channel->send(sized(3, 100));
    asio::io_context context;
    auto listener = std::make_shared<CountingListener>();
    std::vector<BroadcastItem> items;
    std::uint64_t lost = 0;
    bool listening = true;

    EXPECT_EQ(receiver.try_recv_many_and_listen(8, 250, items, lost, listener, context.get_executor(), listening),
              Status::Item);
    ASSERT_EQ(items.size(), 1u);  // larger than the bound alone
    EXPECT_FALSE(listening);
    EXPECT_EQ(receiver.try_recv_many_and_listen(8, 250, items, lost, listener, context.get_executor(), listening),
              Status::Item);
    ASSERT_EQ(items.size(), 3u);  // 2 and 3 fit together
    EXPECT_TRUE(listening);
    EXPECT_EQ(context.poll(), 0u);

    context.restart();  // a poll that found nothing stopped the context
    channel->send(sized(4, 10));
    EXPECT_EQ(context.poll(), 1u);
    EXPECT_EQ(listener->wakes, 1);
    context.restart();
    channel->send(sized(5, 10));
    EXPECT_EQ(context.poll(), 0u) << "one wake-up per request";
    EXPECT_EQ(receiver.try_recv_many(8, items, lost), Status::Item);
    EXPECT_EQ(items.back().seq, 5u);
    EXPECT_EQ(lost, 0u);
}

// Within a batch, the wake-ups of many receivers on one executor become one
// posted task; a listener whose receiver already has news is woken at once;
// a withdrawn request is never answered.
TEST(BroadcastChannel, WakeBatchGathersWakeUpsPerExecutor) {
    asio::io_context context;
    std::vector<std::shared_ptr<BroadcastChannel>> channels;
    std::vector<vorn::event_subscriber::BroadcastReceiver> receivers;
    auto listener = std::make_shared<CountingListener>();
    for (int i = 0; i < 5; ++i) {
        channels.push_back(BroadcastChannel::create(4));
        receivers.push_back(channels.back()->subscribe());
    }
    for (auto& r : receivers) r.listen(listener, context.get_executor());
    receivers[4].stop_listening();
    {
        vorn::event_subscriber::BroadcastWakeBatch batch;
        for (auto& c : channels) c->send(item(1));
    }
    EXPECT_EQ(context.poll_one(), 1u);  // one task for four listeners
    EXPECT_EQ(listener->wakes, 4);
    EXPECT_EQ(context.poll(), 0u);

    context.restart();
    receivers[0].listen(listener, context.get_executor());  // item 1 unread: woken at once
    EXPECT_EQ(context.poll(), 1u);
    EXPECT_EQ(listener->wakes, 5);
}

// Dropping a receiver withdraws its request: the listener is released.
TEST(BroadcastChannel, DroppedReceiverReleasesItsListener) {
    asio::io_context context;
    auto channel = BroadcastChannel::create(4);
    auto listener = std::make_shared<CountingListener>();
    {
        auto receiver = channel->subscribe();
        receiver.listen(listener, context.get_executor());
        EXPECT_EQ(listener.use_count(), 2);
    }
    EXPECT_EQ(listener.use_count(), 1);
    channel->send(item(1));
    EXPECT_EQ(context.poll(), 0u);
}

}  // namespace
