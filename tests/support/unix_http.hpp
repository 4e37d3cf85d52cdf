// A small blocking HTTP/1.1 client over Unix sockets for tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::test {

// Leaves a socket file that nobody listens on, as a stopped or killed process
// does. Fails the calling test when it cannot.
void leave_dead_socket(const std::filesystem::path& path);

struct HttpReply {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;

    // First value of a header, names compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// A connected socket with a receive timeout, so a broken service fails the test instead of hanging it.
class UnixConnection {
public:
    explicit UnixConnection(const std::filesystem::path& socket_path,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~UnixConnection();
    UnixConnection(UnixConnection&& other) noexcept;
    UnixConnection(const UnixConnection&) = delete;

    void send(std::string_view bytes);
    // Reads one whole response (Content-Length framing; HEAD replies have no body).
    HttpReply read_reply(bool head_request = false);
    // Everything until the peer closes (or the timeout).
    std::string read_to_end();
    void shutdown_write();
    int fd() const { return fd_; }

private:
    bool fill();  // reads more bytes into buffer_; false at end of stream
    int fd_ = -1;
    std::string buffer_;
};

// One request: method, target, extra header lines ("Name: value"), body.
std::string make_request(std::string_view method, std::string_view target, const std::vector<std::string>& headers = {},
                         std::string_view body = {}, bool close = false);

HttpReply http_request(const std::filesystem::path& socket_path, std::string_view method, std::string_view target,
                       const std::vector<std::string>& headers = {}, std::string_view body = {});
inline HttpReply http_get(const std::filesystem::path& socket_path, std::string_view target,
                          const std::vector<std::string>& headers = {}) {
    return http_request(socket_path, "GET", target, headers);
}

// Sends raw bytes and returns all that comes back until the service closes.
std::string raw_exchange(const std::filesystem::path& socket_path, std::string_view bytes);

}  // namespace vorn::test
