/*
 * Formats the system clock as fixed-width UTC text, so that stamps sort by time as plain strings.
 */
#include "clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vb {

std::string now_iso() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto secs = time_point_cast<seconds>(now);
    // The remainder after whole seconds, 0 to 999: 1.5 seconds after the epoch ends in 01.500Z.
    auto ms = duration_cast<milliseconds>(now - secs).count();
    std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

}  // namespace vb
