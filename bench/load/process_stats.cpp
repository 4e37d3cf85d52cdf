#include "load/process_stats.hpp"

#include <sys/resource.h>

#include <ctime>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

std::size_t rss_bytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        // Drops the rest of the line, so that the next word read is the key of the following line.
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// The kernel's CPU clock of the process: nanoseconds, where /proc's ticks are
// 10 ms (a single event to 1,000 sockets costs a few of them).
bool precise_cpu_seconds(int pid, double& seconds) {
    clockid_t clock{};
    timespec value{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &value) != 0) return false;
    seconds += static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_nsec) / 1e9;
    return true;
}

double cpu_seconds(const std::vector<int>& pids) {
    double seconds = 0;
    bool precise = true;
    for (int pid : pids) precise = precise_cpu_seconds(pid, seconds) && precise;
    if (precise) return seconds;
    double ticks = 0;
    for (int pid : pids) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the command name, which may hold spaces: utime and stime are the 12th and 13th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 1; i <= 13 && fields >> field; ++i)
            if (i >= 12) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

}  // namespace bench
