// How many CPUs this process may really use: the affinity mask (taskset,
// systemd's CPUAffinity=) bounded by a cgroup CPU quota (containers, systemd's
// CPUQuota=). std::thread::hardware_concurrency() counts every online CPU and
// sees neither, so a service pinned to 2 CPUs would still start 15 threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorn {

// The CPUs a quota allows, from a cgroup v2 `cpu.max` line ("max 100000" or
// "150000 100000"): nothing when unbounded or unreadable, else the quota over
// the period, rounded up (1.5 CPUs allow 2 threads to run part of the time).
std::optional<std::size_t> cpus_from_cpu_max(std::string_view text);

// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (-1: unbounded).
std::optional<std::size_t> cpus_from_cfs(std::string_view quota, std::string_view period);

// The CPUs in this process's affinity mask, bounded by the tightest quota of
// its cgroup and the cgroups above it; at least 1.
std::size_t usable_cpus();

}  // namespace vorn
