/*
 * Opens, probes and drives raw Unix stream sockets through plain descriptors that the caller must
 * close. The functions that connect build on one helper, which connects in blocking mode and then
 * makes the socket non-blocking; the blocking variant undoes that last step. Low-level failures
 * come back as -1 or false, while the helpers that go through the blocking connect throw when it
 * fails.
 */
#include "support/unix_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vorn::test {

namespace {
// Refuses a path that would not fit with its NUL rather than cutting it short: with the 108-byte
// sun_path of Linux, 107 bytes pass and 108 do not.
bool fill_address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}
}  // namespace

// Reads the current flags first, so that the others are kept.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int connect_unix(const std::string& path) {
    sockaddr_un address;
    if (!fill_address(path, address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    set_nonblocking(fd);
    return fd;
}

int listen_unix(const std::string& path, int backlog) {
    sockaddr_un address;
    // Checked before the unlink, so a path that is too long removes nothing.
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

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Waits up to a second for room, then tries again whatever poll() said; a real error
            // shows up in the next write. There is no limit on the total time.
            pollfd waiting{fd, POLLOUT, 0};
            ::poll(&waiting, 1, 1000);
        } else {
            return false;
        }
    }
    return true;
}

int connect_blocking(const std::string& path) {
    const int fd = connect_unix(path);
    if (fd < 0) throw std::runtime_error("connect " + path + ": " + std::strerror(errno));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool wait_for_socket(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Connecting is the test, since a file left by a dead process exists but refuses. The listener
    // sees each successful probe as a real connection that closes at once. A zero timeout returns
    // false without trying.
    while (std::chrono::steady_clock::now() < deadline) {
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

std::string exchange(const std::string& path, std::string_view bytes, std::chrono::milliseconds timeout) {
    const int fd = connect_blocking(path);
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // Breaking instead of returning still lets the loop below collect that early answer.
        if (n <= 0) break;  // the peer may answer early (413) and close
        sent += static_cast<std::size_t>(n);
    }
    std::string received;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // The timeout starts anew for each wait, so it limits silence and not the whole exchange.
        // What has arrived by then is still returned.
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) break;
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return received;
}

void send_and_close(const std::string& path, std::string_view bytes) {
    const int fd = connect_blocking(path);
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
}

}  // namespace vorn::test
