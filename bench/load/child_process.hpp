// A server started for a benchmark and ended with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

class ChildProcess {
public:
    // Starts `program` with the extra environment entries; output goes to `log_path`.
    ChildProcess(const std::string& program, const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& log_path);
    ~ChildProcess();  // SIGTERM, then waits
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    bool running() const;

private:
    int pid_ = -1;
};

// Waits until a Unix socket at `path` accepts a connection; false after `seconds`.
bool wait_for_socket(const std::string& path, double seconds);

}  // namespace bench
