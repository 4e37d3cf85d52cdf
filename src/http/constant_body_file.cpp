#include "http/constant_body_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace vorn::http {

namespace {

// A regular filesystem's page cache hands sendfile its pages in batches of
// large folios, where an in-memory file (memfd) looks up every 4 KB page: an
// unnamed temporary file is preferred, its pages locked in memory so that a
// send never waits for the disk. The memfd is the fallback.
int open_body_file() {
    std::error_code ignored;
    const auto directory = std::filesystem::temp_directory_path(ignored);
    int fd = directory.empty() ? -1 : ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) fd = ::memfd_create("vorn-body", MFD_CLOEXEC);
    return fd;
}

int copy_into_file(std::string_view body) {
    const int fd = open_body_file();
    if (fd < 0) return -1;
    for (std::string_view rest = body; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Kept mapped for the life of the process; without the lock (a small
    // RLIMIT_MEMLOCK) the pages are merely likely to stay.
    void* pages = ::mmap(nullptr, body.size(), PROT_READ, MAP_SHARED, fd, 0);
    if (pages != MAP_FAILED) ::mlock(pages, body.size());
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
    if (inserted) entry->second = copy_into_file(body);
    if (entry->second < 0) return std::nullopt;
    return FileSlice{entry->second, 0};
}

}  // namespace vorn::http
