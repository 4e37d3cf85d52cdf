#include "config/usable_cpus.hpp"

#include <sched.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(UsableCpus, QuotaFromCgroupFiles) {
    const struct {
        const char* cpu_max;
        std::optional<std::size_t> cpus;
    } v2[] = {
        {"max 100000\n", std::nullopt},  // no quota
        {"200000 100000\n", 2},          // two CPUs' worth
        {"150000 100000", 2},            // part of a second CPU still runs a second thread
        {"50000 100000\n", 1},           // half a CPU: one thread
        {"", std::nullopt},              // unreadable: no bound
        {"garbage", std::nullopt},
        {"-1 100000", std::nullopt},
    };
    for (const auto& row : v2) EXPECT_EQ(vorn::cpus_from_cpu_max(row.cpu_max), row.cpus) << '"' << row.cpu_max << '"';

    EXPECT_EQ(vorn::cpus_from_cfs("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(vorn::cpus_from_cfs("300000\n", "100000\n"), 3u);
    EXPECT_EQ(vorn::cpus_from_cfs("x", "100000"), std::nullopt);
}

// The default follows the affinity mask, as taskset sets it, not the online CPUs.
TEST(UsableCpus, FollowsTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_LE(vorn::usable_cpus(), static_cast<std::size_t>(CPU_COUNT(&original)));
    EXPECT_GE(vorn::usable_cpus(), 1u);

    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
        if (CPU_ISSET(cpu, &original)) first = cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const std::size_t pinned = vorn::usable_cpus();
    ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(pinned, 1u);
}

}  // namespace
