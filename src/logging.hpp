// Plain-text log lines on standard output: "<time> <LEVEL> <message> key=value ...".
// Every line is flushed at once: the process ends by a signal.
#pragma once

#include <optional>
#include <string>

namespace vorn {

// Installs the global logger; the level filter is SPDLOG_LEVEL's value
// (spdlog's syntax, e.g. "debug" or "warn,vorn=info"), "info" when absent or unusable.
void install_logger(const std::optional<std::string>& levels);

}  // namespace vorn
