// A child process for a test or a benchmark: started with its own
// arguments and environment, its output collected (or written to a log), and
// stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    // Set: standard output and error go to this file (appended) instead of
    // being collected, for long runs whose output nobody waits on.
    std::filesystem::path log_path;
    // What the destructor sends; the process is then waited for.
    int stop_signal = SIGKILL;
};

class ChildProcess {
public:
    explicit ChildProcess(const ProcessOptions& options);
    ~ChildProcess();  // stop_signal if still running
    ChildProcess(const ChildProcess&) = delete;

    // Waits until standard output (or error) holds the text; false on timeout or exit first.
    bool wait_for_stdout(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for the process to end; its exit status, or nullopt on timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string stdout_text();
    std::string stderr_text();
    void kill();  // SIGKILL
    pid_t pid() const { return pid_; }

private:
    int stop_signal_;
    bool collecting_;  // output goes to pipes read by the two threads
    bool wait_for(const std::string& stream, std::string_view text, std::chrono::milliseconds timeout);
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    bool out_closed_ = false, err_closed_ = false;
    std::thread out_reader_, err_reader_;
};

}  // namespace vorn::test
