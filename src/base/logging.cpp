/*
 * Sets up the process-wide spdlog logger and limits how often a repeatable warning is written.
 * RepeatedWarning logs through the default logger, so its lines get the format and level filter
 * install_logger sets. Its window opens with the first warning logged in it, not on a fixed clock
 * grid.
 */
#include "base/logging.hpp"

#include <spdlog/cfg/helpers.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace vorn {

namespace {

// Upper-case level names: INFO, WARN, ERROR.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override {
        // Indexed by spdlog's level number, so the order must match its level enum.
        static constexpr std::string_view names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "OFF"};
        auto name = names[static_cast<int>(message.level)];
        out.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

}  // namespace

void install_logger(const std::optional<std::string>& levels) {
    auto logger = std::make_shared<spdlog::logger>("vorn", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag must be added before set_pattern, which resolves %* while it compiles the pattern.
    // The Z is literal text, true only because the formatter was built for UTC.
    formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %v");
    logger->set_formatter(std::move(formatter));
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    // Set before the caller's levels are loaded, so that those override it.
    spdlog::set_level(spdlog::level::info);
    if (levels) spdlog::cfg::helpers::load_levels(*levels);
}

std::string grouped_count(std::size_t count) {
    std::string digits = std::to_string(count);
    // Works from the right, so a new comma never shifts the digits still to be grouped: 1234567
    // becomes 1234,567, then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Without this, a count with no later warning to carry it would be lost.
RepeatedWarning::~RepeatedWarning() { report_suppressed(); }

void RepeatedWarning::warn(std::string_view details) {
    const auto now = std::chrono::steady_clock::now();
    // With 8 warnings in one window, 5 are logged and 3 counted; the first one after it logs "3
    // more", then itself.
    if (logged_ == 0 || now - window_start_ >= kWindow) {
        report_suppressed();
        window_start_ = now;
        logged_ = 0;
    }
    if (logged_ == kPerWindow) {
        ++suppressed_;
        return;
    }
    ++logged_;
    spdlog::warn("{} {}", text_, details);
}

void RepeatedWarning::report_suppressed() {
    if (suppressed_ == 0) return;
    spdlog::warn("{} \u2026 and {} more in the last {} s", text_, grouped_count(suppressed_), kWindow.count());
    suppressed_ = 0;
}

}  // namespace vorn
