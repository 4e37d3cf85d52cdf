// What a server process costs, read from /proc.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

// The value of `VmRSS` of a process, in bytes, or 0.
std::size_t rss_bytes(int pid);
// User plus system CPU time used so far by the processes (all their threads), in seconds.
double cpu_seconds(const std::vector<int>& pids);
// Raises this process's open-file limit to its hard limit (children inherit it); returns the new limit.
std::size_t raise_descriptor_limit();

}  // namespace bench
