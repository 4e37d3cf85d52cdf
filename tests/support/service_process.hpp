// Runs the real vorn_assistance_ui binary for a test on a fresh socket folder.
#pragma once

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <memory>

namespace vorn::test {

// The service on a fresh socket directory, started and ready to serve.
class ServiceProcess {
public:
    explicit ServiceProcess(ProcessOptions options = {});
    const std::filesystem::path& socket_dir() const { return dir_.path(); }
    std::filesystem::path service_dir() const { return dir_.path() / "vorn_assistance"; }
    std::filesystem::path ui_socket() const { return service_dir() / "ui.sock"; }
    ChildProcess& process() { return *process_; }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vorn::test
