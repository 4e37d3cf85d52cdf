// Plain-text log lines on standard output: "<time> <LEVEL> <message> key=value ...".
// Every line is flushed at once: the process ends by a signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// Installs the global logger; the level filter is SPDLOG_LEVEL's value
// (spdlog's syntax, e.g. "debug" or "warn,vorn=info"), "info" when absent or unusable.
void install_logger(const std::optional<std::string>& levels);

// One kind of warning that an outsider can repeat at will (a socket's bad
// messages): the first few of each window are logged, the rest only counted,
// and the count is logged as "<text> … and N more in the last 10 s" with the
// first warning after the window, or when the object goes. Not thread-safe:
// one per socket, used on its executor.
class RepeatedWarning {
public:
    static constexpr std::size_t kPerWindow = 5;
    static constexpr std::chrono::seconds kWindow{10};

    explicit RepeatedWarning(std::string text) : text_(std::move(text)) {}
    ~RepeatedWarning();
    RepeatedWarning(const RepeatedWarning&) = delete;
    RepeatedWarning& operator=(const RepeatedWarning&) = delete;

    // Logs "<text> <details>" unless this window's share is used up.
    void warn(std::string_view details);

private:
    void report_suppressed();
    std::string text_;
    std::chrono::steady_clock::time_point window_start_{};
    std::size_t logged_ = 0;
    std::size_t suppressed_ = 0;
};

// 9300 as "9,300".
std::string grouped_count(std::size_t count);

}  // namespace vorn
