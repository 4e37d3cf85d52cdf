/*
 * Runs a server as a forked child whose lifetime is tied to an object, and finds out by connecting
 * to its socket when it is ready for clients.
 */
#include "load/child_process.hpp"

#include "load/latency.hpp"
#include "load/unix_socket.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace bench {

ChildProcess::ChildProcess(const std::string& program,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::string& log_path) {
    pid_ = ::fork();
    if (pid_ == 0) {
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Without a log file the output stays on the parent's streams. If the exec fails, _exit()
        // ends the child without running the exit handlers copied from the parent.
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    // After a failed fork pid_ is -1, and kill() with -1 would signal every process it may.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool ChildProcess::running() const {
    return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

bool wait_for_socket(const std::string& path, double seconds) {
    const auto deadline = now_ns() + static_cast<std::uint64_t>(seconds * 1e9);
    while (now_ns() < deadline) {
        // Connecting proves that somebody is listening, which the mere presence of the path would
        // not.
        const int fd = connect_unix(path);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // Polling a path has no event to wait on; the pause is short and bounded.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace bench
