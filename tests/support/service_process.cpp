/*
 * Starts the child process with a private socket folder, unless the caller's environment names
 * one, and throws with its collected output if the startup line never appears.
 */
#include "support/service_process.hpp"

#include <stdexcept>

namespace vorn::test {

ServiceProcess::ServiceProcess(ProcessOptions options) {
    if (!options.env.contains("VORN_SOCKET_DIR")) options.env["VORN_SOCKET_DIR"] = dir_.path().string();
    process_ = std::make_unique<ChildProcess>(options);
    if (!process_->wait_for_stdout("  RPC calls routed via"))
        throw std::runtime_error("service did not start: " + process_->stdout_text() + process_->stderr_text());
}

}  // namespace vorn::test
