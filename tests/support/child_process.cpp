/*
 * Starts a binary with fork and execve and tracks it until it is reaped. Without a log path, two
 * threads copy the child's output pipes into strings, and the waiting calls sleep on one condition
 * variable that the threads signal after each chunk and at end of stream. With a log path there
 * are no pipes or threads, and both streams go to the file. The stored exit status also marks the
 * pid as reaped, which keeps later calls from signalling it.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace vorn::test {

namespace {

std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // Splits at the first '=' so that "A=b=c" becomes name "A" with value "b=c"; an entry
        // without '=' is dropped.
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Applied after the inherited entries, so an override wins over the test's own value.
    for (const auto& [name, value] : options.env) {
        if (value)
            merged[name] = *value;
        else
            merged.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const ProcessOptions& options)
    : stop_signal_(options.stop_signal), collecting_(options.log_path.empty()) {
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    int log = -1;
    if (collecting_) {
        // O_CLOEXEC keeps these descriptors out of any exec'd program; the child keeps only the
        // dup2 copies, which do not inherit the flag. A stray write end in another child would
        // delay end of file.
        if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
    } else {
        log = ::open(options.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log < 0) throw std::runtime_error("cannot open " + options.log_path.string());
        // Both slots hold the same descriptor, so the child's two dup2 calls send both streams to
        // the one file.
        out_pipe[1] = err_pipe[1] = log;
    }
    // The strings and pointer arrays are built before the fork: another thread may hold the
    // allocator's lock at that moment, so the child should not allocate before execve. The
    // pointers refer into these strings, which must stay unchanged until then.
    auto environment = child_environment(options);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments{options.binary};
    arguments.insert(arguments.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::umask(options.umask);
        // A failed chdir or execve shows up as exit status 127. _exit skips the exit handlers and
        // stdio buffers copied from the test process.
        if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (!collecting_) {
        ::close(log);
        return;
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's write ends are closed first because read reports end of file only when no
    // writer is left.
    auto reader = [this](int fd, std::string* sink, bool* closed) {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof(chunk));
            // Locked only after read returns, so a silent child never blocks the waiting callers.
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                *closed = true;
                changed_.notify_all();
                break;
            }
            sink->append(chunk, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
        ::close(fd);
    };
    out_reader_ = std::thread(reader, out_pipe[0], &out_, &out_closed_);
    err_reader_ = std::thread(reader, err_pipe[0], &err_, &err_closed_);
}

ChildProcess::~ChildProcess() {
    if (!exit_status_) ::kill(pid_, stop_signal_);
    if (collecting_)
        wait_exit(std::chrono::seconds(10));
    else if (!exit_status_)
        ::waitpid(pid_, nullptr, 0);
    // The readers write into members of this object, so they must finish before those members are
    // destroyed.
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
}

void ChildProcess::kill() {
    if (!exit_status_) ::kill(pid_, SIGKILL);
}

bool ChildProcess::wait_for(const std::string& stream, std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool is_out = stream == "out";
    // Searches everything collected so far, so text that came before the call, or was split across
    // two chunks, still matches. A closed stream ends the wait early, hence the second search to
    // tell a match from an ending.
    return changed_.wait_for(lock, timeout, [&] {
        const std::string& sink = is_out ? out_ : err_;
        return sink.find(text) != std::string::npos || (is_out ? out_closed_ : err_closed_);
    }) && (is_out ? out_ : err_).find(text) != std::string::npos;
}

bool ChildProcess::wait_for_stdout(std::string_view text, std::chrono::milliseconds timeout) {
    return wait_for("out", text, timeout);
}

bool ChildProcess::wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout) {
    return wait_for("err", text, timeout);
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (exit_status_) return exit_status_;
    if (!collecting_) {
        // No pipes to wait on: the caller has just ended it (kill) or it ends on its own.
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        // A normal exit gives its own code, and death by signal gives 128 plus the signal number:
        // SIGKILL (9) becomes 137.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_status_;
    }
    {
        // Both pipes close when the process ends (or hands them on, which the service never does).
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return out_closed_ && err_closed_; });
    }
    int status = 0;
    // After a timeout WNOHANG makes waitpid return 0 for a child that still runs, which differs
    // from pid_ and gives nullopt.
    pid_t done = ::waitpid(pid_, &status, out_closed_ && err_closed_ ? 0 : WNOHANG);
    if (done != pid_) return std::nullopt;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_status_;
}

std::string ChildProcess::stdout_text() {
    std::lock_guard lock(mutex_);
    return out_;
}

std::string ChildProcess::stderr_text() {
    std::lock_guard lock(mutex_);
    return err_;
}

}  // namespace vorn::test
