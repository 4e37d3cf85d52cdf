/*
 * Binds a Unix datagram socket to a file path or an abstract name and hands out one datagram per
 * receive call, waiting no longer than the given timeout.
 */
#include "support/notify_receiver.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace vorn::test {

NotifyReceiver::NotifyReceiver(std::string name) : name_(std::move(name)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name_.empty() || name_.size() >= sizeof(address.sun_path)) throw std::invalid_argument("bad socket name");
    std::memcpy(address.sun_path, name_.data(), name_.size());
    // Linux marks an abstract name by a null first byte, so the '@' is replaced after the copy.
    if (name_.front() == '@') address.sun_path[0] = '\0';
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Covers just the bytes of the name, since trailing zeros would become part of an abstract
    // name and senders would miss it.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        throw std::runtime_error("cannot bind the notify socket " + name_ + ": " + std::strerror(errno));
}

NotifyReceiver::~NotifyReceiver() {
    if (fd_ >= 0) ::close(fd_);
    // An abstract name leaves no file to remove.
    if (!name_.empty() && name_.front() == '/') ::unlink(name_.c_str());
}

std::optional<std::string> NotifyReceiver::receive(std::chrono::milliseconds timeout) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    char buffer[4096];
    const ssize_t size = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (size < 0) return std::nullopt;
    // An empty datagram gives an empty string, distinct from the nullopt of a timeout.
    return std::string(buffer, static_cast<std::size_t>(size));
}

}  // namespace vorn::test
