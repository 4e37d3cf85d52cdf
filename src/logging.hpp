// Plain-text log lines on standard output: "<time> <LEVEL> <message> key=value ...".
// Every line is flushed at once: the process ends by a signal.
#pragma once

namespace vorn {

// Installs the global logger; the level filter comes from SPDLOG_LEVEL
// (spdlog's syntax, e.g. "debug" or "warn,vorn=info"), "info" when unset or unusable.
void install_logger();

}  // namespace vorn
