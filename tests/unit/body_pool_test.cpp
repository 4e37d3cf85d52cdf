// The memory for request bodies: one user's uploads hold at most their share,
// uploads together leave a reserve to small bodies, and shares come back.
#include "http/body_memory.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vorn::http::BodyPool;
using vorn::http::BodyPoolBounds;
using vorn::http::BodyReservation;

constexpr std::size_t MiB = 1024 * 1024;

TEST(BodyPool, SharesPerUserAndAReserveForSmallBodies) {
    // 8 MiB in all, 1 MiB of it kept for small bodies, 3 MiB of uploads per user.
    auto pool = std::make_shared<BodyPool>(BodyPoolBounds{.total = 8 * MiB, .per_user = 3 * MiB});
    std::vector<BodyReservation> held;
    auto take = [&](std::string_view user, std::size_t bytes, BodyPool::Refusal expected = BodyPool::Refusal::None) {
        BodyPool::Refusal why = BodyPool::Refusal::None;
        auto reservation = pool->reserve(user, bytes, &why);
        EXPECT_EQ(why, expected) << user << " " << bytes;
        EXPECT_EQ(reservation.has_value(), expected == BodyPool::Refusal::None) << user << " " << bytes;
        if (reservation) held.push_back(std::move(*reservation));
    };
    take("alice", 2 * MiB);
    take("alice", MiB);
    take("alice", MiB, BodyPool::Refusal::UserShareFull);  // her share is taken
    take("bob", 3 * MiB);
    take("", MiB);                                    // callers without an identity share one share
    take("carol", MiB, BodyPool::Refusal::PoolFull);  // uploads leave the reserve alone
    take("alice", MiB - 1);                           // ... which small bodies draw from, hers too
    EXPECT_EQ(pool->held(), 8 * MiB - 1);
    take("carol", 2, BodyPool::Refusal::PoolFull);  // small or not, the pool is the bound
    take("carol", 1);
    take("dave", 9 * MiB, BodyPool::Refusal::PoolFull);
    take("dave", 0);

    held.clear();
    EXPECT_EQ(pool->held(), 0u);
    take("alice", 3 * MiB);  // all given back, her share among it
}

TEST(BodyPool, AReservationMovesAndGivesBackOnce) {
    auto pool = std::make_shared<BodyPool>(BodyPoolBounds{.total = 4 * MiB, .per_user = 2 * MiB});
    auto first = pool->reserve("alice", 2 * MiB);
    ASSERT_TRUE(first);
    BodyReservation moved = std::move(*first);
    BodyReservation assigned;
    assigned = std::move(moved);
    EXPECT_EQ(pool->held(), 2 * MiB);
    EXPECT_FALSE(pool->reserve("alice", MiB));
    assigned = BodyReservation();
    EXPECT_EQ(pool->held(), 0u);
    EXPECT_TRUE(pool->reserve("alice", 2 * MiB));
}

}  // namespace
