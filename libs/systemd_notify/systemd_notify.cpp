/*
 * Sends one datagram to the Unix socket that the environment names and reports failure as an error
 * code. notify checks the name, builds the address and opens a socket for that single send;
 * notify_ready turns a returned error into a log line. An unset or empty variable counts as
 * success.
 */
#include "systemd_notify.hpp"

#include <spdlog/spdlog.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vorn::systemd {

namespace {

constexpr const char* kNotifySocketVariable = "NOTIFY_SOCKET";

std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes the descriptor however the send ends.
struct Fd {
    int value;
    ~Fd() {
        if (value >= 0) ::close(value);
    }
};

}  // namespace

std::error_code notify(std::string_view state) {
    const char* target = std::getenv(kNotifySocketVariable);
    if (target == nullptr || *target == '\0') return {};
    const std::string_view name(target);
    // An absolute path, or '@' for the abstract namespace (a leading NUL byte).
    if (name.front() != '/' && name.front() != '@')
        return std::make_error_code(std::errc::address_family_not_supported);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path must leave one byte of sun_path for its terminating NUL, while an abstract name may
    // fill the array because its length alone ends it.
    if (name.size() > sizeof(address.sun_path) - (name.front() == '/' ? 1 : 0))
        return std::make_error_code(std::errc::filename_too_long);
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name.front() == '@') address.sun_path[0] = '\0';
    // Counts only the bytes of the name: in the abstract namespace, trailing zero bytes would
    // become part of it.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());

    Fd socket{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.value < 0) return last_error();
    const ssize_t sent = ::sendto(socket.value, state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    // errno is read into the return value before Fd's destructor calls close, which could change
    // it.
    if (sent < 0) return last_error();
    if (static_cast<std::size_t>(sent) != state.size()) return std::make_error_code(std::errc::message_size);
    return {};
}

void notify_ready() {
    if (auto error = notify("READY=1"))
        spdlog::warn("Failed to notify the service manager of readiness: {}", error.message());
}

}  // namespace vorn::systemd
