#include "http/constant_body_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>
#include <utility>

namespace vorn::http {

namespace {

int copy_into_memfd(std::string_view body) {
    const int fd = ::memfd_create("vorn-body", MFD_CLOEXEC);
    if (fd < 0) return -1;
    for (std::string_view rest = body; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd;
}

}  // namespace

std::optional<FileSlice> constant_body_file(std::string_view body) {
    static std::mutex mutex;
    // (address, size) -> file; -1 remembers a file that could not be made.
    static std::map<std::pair<const char*, std::size_t>, int> files;
    // sendfile has no MSG_NOSIGNAL: a client that leaves mid-body must not end the process.
    static const bool ignoring_sigpipe = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignoring_sigpipe;
    const std::lock_guard lock(mutex);
    auto [entry, inserted] = files.try_emplace({body.data(), body.size()}, -1);
    if (inserted) entry->second = copy_into_memfd(body);
    if (entry->second < 0) return std::nullopt;
    return FileSlice{entry->second, 0};
}

}  // namespace vorn::http
