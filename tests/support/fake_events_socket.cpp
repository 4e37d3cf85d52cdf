/*
 * Accepts connections on a Unix socket in one thread and keeps only the newest as the target for
 * writes. The test's calls and the acceptor share that descriptor under a mutex, so a test first
 * waits for a connection and then sends.
 */
#include "support/fake_events_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vorn::test {

std::string frame(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    // Most significant byte first: a payload of 300 bytes gets the prefix 0, 0, 1, 44.
    std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out += payload;
    return out;
}

FakeEventsSocket::FakeEventsSocket(std::filesystem::path socket_path) : path_(std::move(socket_path)) {
    std::filesystem::create_directories(path_.parent_path());
    std::filesystem::remove(path_);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 8) != 0)
        throw std::runtime_error("cannot listen on " + path_.string());
    acceptor_ = std::thread([this] {
        for (;;) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex_);
            if (fd < 0 || stopping_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            // The connection being replaced is closed here, so its peer sees the end of the
            // stream.
            if (client_fd_ >= 0) ::close(client_fd_);
            client_fd_ = fd;
            ++accepted_;
            changed_.notify_all();
        }
    });
}

FakeEventsSocket::~FakeEventsSocket() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (client_fd_ >= 0) ::close(client_fd_);
    }
    ::shutdown(listen_fd_, SHUT_RDWR);
    // The shutdown above makes the blocked accept4 return; without it this join would not end.
    acceptor_.join();
    ::close(listen_fd_);
    std::filesystem::remove(path_);
}

bool FakeEventsSocket::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Counts connections accepted in total, closed ones included, so a test waits for 2 to see a
    // first reconnect.
    return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

void FakeEventsSocket::send_frame(std::string_view payload) { send_raw(frame(payload)); }

void FakeEventsSocket::send_raw(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    while (!bytes.empty()) {
        // With no connection the descriptor is -1, so send fails and the call throws. A short send
        // loops for the rest.
        const auto n = ::send(client_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("events.sock client gone");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void FakeEventsSocket::close_connection() {
    std::lock_guard lock(mutex_);
    if (client_fd_ >= 0) ::close(client_fd_);
    // Reset so that neither the acceptor nor the destructor closes the same number again.
    client_fd_ = -1;
}

}  // namespace vorn::test
