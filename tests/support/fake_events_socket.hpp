// A stand-in for the backend's events.sock: accepts the service's reader and
// writes length-prefixed frames to the newest connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vorn::test {

class FakeEventsSocket {
public:
    explicit FakeEventsSocket(std::filesystem::path socket_path);  // creates the folder
    ~FakeEventsSocket();
    FakeEventsSocket(const FakeEventsSocket&) = delete;

    // Waits until `count` connections have been accepted in all; false on timeout.
    bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Writes one frame (4-byte big-endian length, then the payload) to the newest connection.
    void send_frame(std::string_view payload);
    void send_raw(std::string_view bytes);
    // Closes the newest connection.
    void close_connection();

private:
    std::filesystem::path path_;
    int listen_fd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    int client_fd_ = -1;
    std::size_t accepted_ = 0;
    bool stopping_ = false;
    std::thread acceptor_;
};

std::string frame(std::string_view payload);

}  // namespace vorn::test
