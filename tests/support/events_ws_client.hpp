// A blocking WebSocket client over the service's Unix socket, for tests of
// the live-event endpoint. Reads fail after a timeout instead of hanging.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorn::test {

class EventsWsClient {
public:
    // Connects and completes the handshake for `target`; throws when refused.
    EventsWsClient(const std::filesystem::path& ui_socket, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~EventsWsClient();

    // The next text message; nullopt when the connection ended or the timeout passed.
    std::optional<std::string> read_text();
    void send_text(const std::string& text);
    void send_binary(const std::string& bytes);
    // The code and reason of the server's close frame, once read_text() has
    // ended on it (code 0 when none arrived).
    std::pair<std::uint16_t, std::string> close_reason() const;
    // Sends a close frame and waits for the end of the connection.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::test
