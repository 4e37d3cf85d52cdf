/*
 * Builds requests, sends them over a Unix stream socket and parses the replies, all blocking.
 * Received bytes gather in a buffer owned by the connection; parsing takes one reply off its front
 * and leaves the rest for the next call, so several replies can be read in turn from one
 * connection. Connect, send and receive errors surface as exceptions, which fail the calling test.
 * The one-shot helpers open a new connection for each call.
 */
#include "support/unix_http.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace vorn::test {

// bind() creates the file and close() does not remove it, so later connects are refused. The bind
// result is checked only after the close because a failing ASSERT returns from the function.
void leave_dead_socket(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::close(fd);
    ASSERT_EQ(bound, 0);
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
    // The sizes are compared first, so "Content" does not match "Content-Length". The bounded
    // compare is needed because a string_view may lack a terminating NUL.
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return std::nullopt;
}

UnixConnection::UnixConnection(const std::filesystem::path& socket_path, std::chrono::milliseconds timeout) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd_);
        throw std::runtime_error("connect to " + socket_path.string() + " failed: " + std::strerror(errno));
    }
    // Set after the connect, so it bounds receives only. 1500 ms becomes 1 s and 500000 µs; zero
    // would mean no timeout at all.
    timeval tv{};
    tv.tv_sec = timeout.count() / 1000;
    tv.tv_usec = (timeout.count() % 1000) * 1000;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

UnixConnection::~UnixConnection() {
    if (fd_ >= 0) ::close(fd_);
}

UnixConnection::UnixConnection(UnixConnection&& other) noexcept : fd_(other.fd_), buffer_(std::move(other.buffer_)) {
    // Keeps the moved-from object's destructor from closing the descriptor that now belongs here.
    other.fd_ = -1;
}

void UnixConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written <= 0) throw std::runtime_error("send failed");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The peer sees the end of the input, while its replies can still be read.
void UnixConnection::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

bool UnixConnection::fill() {
    char chunk[65536];
    ssize_t received = ::recv(fd_, chunk, sizeof(chunk), 0);
    // An expired receive timeout also arrives here, as a negative result, and so becomes an
    // exception rather than an end of stream.
    if (received < 0) throw std::runtime_error(std::string("recv failed: ") + std::strerror(errno));
    if (received == 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(received));
    return true;
}

HttpReply UnixConnection::read_reply(bool head_request) {
    std::size_t head_end;
    // The buffer is searched before any read, since an earlier call may already have received this
    // reply.
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) throw std::runtime_error("connection closed before a full response head");
    HttpReply reply;
    std::string head = buffer_.substr(0, head_end);
    buffer_.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
    reply.status = static_cast<unsigned>(std::stoul(status_line.substr(9, 3)));
    // The head was cut before its blank line, so the last header has no CRLF: find() then gives
    // npos, which ends the loop after that line.
    while (line_end != std::string::npos) {
        std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // For a value of spaces only, the search gives npos and the erase empties it.
        value.erase(0, value.find_first_not_of(' '));
        reply.headers.emplace_back(line.substr(0, colon), value);
    }
    std::size_t length = 0;
    // Replies to HEAD and 304 replies may state the length of a body that is not sent; waiting for
    // it would run into the timeout. Without the header the body is taken as empty.
    if (auto stated = reply.header("Content-Length"); stated && !head_request && reply.status != 304)
        length = std::stoul(*stated);
    while (buffer_.size() < length)
        if (!fill()) throw std::runtime_error("connection closed inside a response body");
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
}

std::string UnixConnection::read_to_end() {
    while (fill()) {}
    return std::exchange(buffer_, {});
}

std::string make_request(std::string_view method, std::string_view target, const std::vector<std::string>& headers,
                         std::string_view body, bool close) {
    std::string request;
    request.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: localhost\r\n");
    for (const auto& line : headers) request.append(line).append("\r\n");
    // POST and PUT state a length even for an empty body, as "Content-Length: 0".
    if (!body.empty() || method == "POST" || method == "PUT")
        request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    if (close) request.append("Connection: close\r\n");
    request.append("\r\n").append(body);
    return request;
}

HttpReply http_request(const std::filesystem::path& socket_path, std::string_view method, std::string_view target,
                       const std::vector<std::string>& headers, std::string_view body) {
    UnixConnection connection(socket_path);
    connection.send(make_request(method, target, headers, body));
    return connection.read_reply(method == "HEAD");
}

std::string raw_exchange(const std::filesystem::path& socket_path, std::string_view bytes) {
    UnixConnection connection(socket_path);
    // The write side stays open, so read_to_end() returns only once the service itself closes the
    // connection.
    connection.send(bytes);
    return connection.read_to_end();
}

}  // namespace vorn::test
