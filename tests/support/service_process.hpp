// Runs the real vorn_assistance_ui binary for a test and watches its output.
#pragma once

#include "support/temp_dir.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test {

struct ProcessOptions {
    std::vector<std::string> args;
    // Environment of the child: the test's own environment with these set
    // (a value of std::nullopt removes the variable).
    std::map<std::string, std::optional<std::string>> env;
    std::filesystem::path working_dir;  // empty: inherit
    mode_t umask = 022;
    std::string binary = VORN_UI_BINARY;
};

class ChildProcess {
public:
    explicit ChildProcess(const ProcessOptions& options);
    ~ChildProcess();  // SIGKILL if still running
    ChildProcess(const ChildProcess&) = delete;

    // Waits until standard output (or error) holds the text; false on timeout or exit first.
    bool wait_for_stdout(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for the process to end; its exit status, or nullopt on timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string stdout_text();
    std::string stderr_text();
    void kill();
    pid_t pid() const { return pid_; }

private:
    bool wait_for(const std::string& stream, std::string_view text, std::chrono::milliseconds timeout);
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    bool out_closed_ = false, err_closed_ = false;
    std::thread out_reader_, err_reader_;
};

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
