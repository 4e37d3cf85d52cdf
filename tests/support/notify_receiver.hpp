// The service manager's end of the readiness protocol: a datagram socket that
// a test names in NOTIFY_SOCKET and reads messages from.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vorn::test {

class NotifyReceiver {
public:
    // `name`: a path, or a name beginning with '@' for the abstract namespace.
    explicit NotifyReceiver(std::string name);
    ~NotifyReceiver();
    NotifyReceiver(const NotifyReceiver&) = delete;
    NotifyReceiver& operator=(const NotifyReceiver&) = delete;

    const std::string& name() const { return name_; }
    // The next datagram, or nothing when none arrives within the timeout.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace vorn::test
