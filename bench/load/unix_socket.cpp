/*
 * Opens, connects and writes to Unix-domain stream sockets, reporting failure as -1 or false. A
 * descriptor that is returned belongs to the caller; one that fails midway is closed here.
 */
#include "load/unix_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bench {

namespace {
bool fill_address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // Leaves room for the terminating null, which the copy below includes: with the 108-byte
    // `sun_path` of Linux, paths of up to 107 bytes fit.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}
}  // namespace

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int connect_unix(const std::string& path) {
    sockaddr_un address;
    if (!fill_address(path, address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // Must follow the connect, which is meant to block.
    set_nonblocking(fd);
    return fd;
}

// Unlike connect_unix(), this returns a blocking socket; a caller that polls it can use
// set_nonblocking().
int listen_unix(const std::string& path, int backlog) {
    sockaddr_un address;
    if (!fill_address(path, address)) return -1;
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// On false, part of `data` may already have been written.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Waits up to a second for room, then tries the write again whatever poll reported;
            // the write itself decides whether to go on.
            pollfd waiting{fd, POLLOUT, 0};
            ::poll(&waiting, 1, 1000);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace bench
