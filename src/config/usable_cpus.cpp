/*
 * Computes a CPU count as the smaller of the affinity mask and the tightest cgroup quota. The
 * quota search reads the process's cgroup memberships, then walks from its own group up to the top
 * of each matching hierarchy and keeps the lowest bound found. A file that is absent or does not
 * parse simply adds no bound, so the result falls back to the mask.
 */
#include "config/usable_cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorn {

namespace {

std::optional<long long> whole_number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the text; "max" fails here, which is how an unlimited v2 quota becomes
    // nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

std::optional<std::size_t> cpus_from_quota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    // Adding period - 1 rounds up: 150000 over 100000 is 249999 / 100000 = 2, and 50000 over
    // 100000 is 1, so a positive quota never yields 0.
    return static_cast<std::size_t>((quota + period - 1) / period);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t affinity_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
    // Reached when the mask cannot be read. This call may return 0 for an unknown count, which
    // usable_cpus raises to 1.
    return std::thread::hardware_concurrency();
}

// The process's cgroup path under each hierarchy, from /proc/self/cgroup
// lines "ID:CONTROLLERS:PATH" ("0::PATH" is cgroup v2).
std::optional<std::size_t> quota_cpus() {
    const auto lines = read_file("/proc/self/cgroup");
    if (!lines) return std::nullopt;
    std::optional<std::size_t> tightest;
    auto tighten = [&](std::optional<std::size_t> cpus) {
        if (cpus && (!tightest || *cpus < *tightest)) tightest = cpus;
    };
    std::istringstream stream(*lines);
    for (std::string line; std::getline(stream, line);) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // The leading "/" has to go: joining an absolute path to a root would discard the root.
        const std::filesystem::path group = std::filesystem::path(line.substr(second + 1)).relative_path();
        const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
        // Matches "cpu" as a whole entry of the comma-separated list. "cpu,cpuacct" and
        // "cpuset,cpu" match, while "cpuset" or "cpuacct" alone do not.
        const bool v1_cpu = controllers == "cpu" || controllers.find("cpu,") == 0 ||
                            controllers.find(",cpu,") != std::string::npos ||
                            (controllers.size() > 4 && controllers.ends_with(",cpu"));
        if (!v2 && !v1_cpu) continue;
        // cgroup v2 sits at the top, or beside the v1 controllers on a hybrid system.
        const std::vector<std::filesystem::path> roots =
            v2 ? std::vector<std::filesystem::path>{"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}
               : std::vector<std::filesystem::path>{"/sys/fs/cgroup/" + controllers};
        for (const auto& root : roots) {
            // A quota anywhere above the process's group bounds it too.
            for (auto at = group;; at = at.parent_path()) {
                const auto dir = root / at;
                if (v2) {
                    if (const auto text = read_file(dir / "cpu.max")) tighten(cpus_from_cpu_max(*text));
                } else {
                    const auto quota = read_file(dir / "cpu.cfs_quota_us");
                    const auto period = read_file(dir / "cpu.cfs_period_us");
                    if (quota && period) tighten(cpus_from_cfs(*quota, *period));
                }
                // Tested after the read, so the top directory is looked at too: "a/b" is followed
                // by "a" and then the empty path, which is the root itself.
                if (at.empty()) break;
            }
        }
    }
    return tightest;
}

}  // namespace

std::optional<std::size_t> cpus_from_cpu_max(std::string_view text) {
    // The file's text ends in a line break, which would make the period fail to parse.
    text = trimmed(text);
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto quota = whole_number(text.substr(0, space));
    const auto period = whole_number(trimmed(text.substr(space + 1)));
    if (!quota || !period) return std::nullopt;  // "max": no quota
    return cpus_from_quota(*quota, *period);
}

std::optional<std::size_t> cpus_from_cfs(std::string_view quota, std::string_view period) {
    const auto q = whole_number(trimmed(quota));
    const auto p = whole_number(trimmed(period));
    if (!q || !p) return std::nullopt;
    return cpus_from_quota(*q, *p);
}

std::size_t usable_cpus() {
    std::size_t cpus = affinity_cpus();
    if (const auto quota = quota_cpus()) cpus = std::min(cpus, *quota);
    // A thread count of 0 would be useless to callers, whatever the sources said.
    return std::max<std::size_t>(1, cpus);
}

}  // namespace vorn
