#include "backend/socket_client.hpp"

#include "backend/reply.hpp"
#include "net/deadline.hpp"
#include "net/hangup_watch.hpp"
#include "settings.hpp"
#include "text.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>

namespace vorn::backend {

namespace {

constexpr std::string_view kUnavailablePrefix = "Backend unavailable: ";
constexpr std::string_view kWriteFailed = "Write failed";
constexpr std::string_view kTimedOut = "Backend timed out";
constexpr std::string_view kAbandoned = "Client gone";
constexpr std::string_view kTooLarge = "Backend reply too large";
// Replies are read into one buffer of this size, which doubles when full
// (up to a stated Content-Length, so the last step is not overshot): memory
// follows the bytes that arrived, never a length a backend only claims. It
// only has to hold a typical reply's head and small body: the string
// zero-fills what it sizes, which at 16 KB was a third of the relay's own work
// per call, and a 64 KB one made malloc hand memory back to the kernel and
// fault it in again on every exchange.
constexpr std::size_t kReplyChunk = 4 * 1024;

// Values that are not acceptable header text never reach a head, whoever built the identity.
void append_line(std::string& head, std::string_view name, const std::optional<std::string>& value) {
    if (!value || !text::is_acceptable_header_text(*value)) return;
    head += name;
    head += ": ";
    head += *value;
    head += "\r\n";
}

void append_identity(std::string& head, const BackendIdentity& identity) {
    append_line(head, "X-Vorn-User", identity.user);
    append_line(head, "X-Vorn-Context", identity.context);
    append_line(head, "X-Vorn-Claims", identity.claims);
    append_line(head, "X-Proxy-Auth-Method", identity.auth_method);
}

std::string system_text(int error_number) {
    return boost::system::error_code(error_number, boost::system::system_category()).message();
}

// Connects without waiting. A Unix socket connects at once or fails at once;
// with a full backlog it fails with EAGAIN, which Asio's connect would report
// as success and leave an unconnected socket behind.
int connect_now(net::UnixSocket& socket, const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return ENAMETOOLONG;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    boost::system::error_code error;
    socket.open(boost::asio::local::stream_protocol(), error);
    if (!error) socket.non_blocking(true, error);
    if (error) return error.value();
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    if (::connect(socket.native_handle(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return errno;
    return 0;
}

bool would_block(const boost::system::error_code& error) {
    return error == boost::asio::error::would_block || error == boost::asio::error::try_again;
}

// Head and body in one gather write (the backend reads a byte stream, so
// this is the same as two writes, with one system call less). The socket is
// non-blocking: the write is tried at once and only a rest waits.
boost::asio::awaitable<bool> write_request(net::UnixSocket& socket, std::string_view head, std::string_view body) {
    const std::size_t total = head.size() + body.size();
    boost::system::error_code error;
    const std::array<boost::asio::const_buffer, 2> both{boost::asio::buffer(head.data(), head.size()),
                                                         boost::asio::buffer(body.data(), body.size())};
    std::size_t written = socket.write_some(both, error);
    if (would_block(error)) {
        written = 0;
        error = {};
    }
    if (error) co_return false;
    if (written == total) co_return true;
    std::array<boost::asio::const_buffer, 2> rest{};
    if (written < head.size()) {
        rest = {boost::asio::buffer(head.data() + written, head.size() - written), both[1]};
    } else {
        rest = {boost::asio::buffer(body.data() + (written - head.size()), total - written), boost::asio::const_buffer()};
    }
    const std::size_t more =
        co_await boost::asio::async_write(socket, rest, boost::asio::redirect_error(boost::asio::use_awaitable, error));
    co_return !error && written + more == total;
}

// The whole size of a reply whose head is complete and states its
// Content-Length: head, blank line and body.
std::optional<std::uint64_t> stated_reply_size(std::string_view received) {
    const auto head_end = received.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    const auto body = stated_content_length(received.substr(0, head_end));
    if (!body || *body > std::numeric_limits<std::uint64_t>::max() / 2) return std::nullopt;
    return head_end + 4 + *body;
}

// The next size of a full reply buffer: double, but no more than the stated
// reply and its end of stream need, and one byte past the largest reply
// allowed (that byte arriving tells a reply too large).
std::size_t next_buffer_size(std::string_view received, std::size_t largest) {
    std::uint64_t size = received.size() * 2;
    if (const auto stated = stated_reply_size(received); stated && *stated + 1 > received.size())
        size = std::min<std::uint64_t>(size, *stated + 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, largest + 1));
}

// Waits until the socket has something, then reads all it has without
// waiting again; the backend's reply usually comes in one piece, and its end
// right behind it. Nothing when the reply grows past `largest`.
boost::asio::awaitable<std::optional<BackendReply>> read_to_end(net::UnixSocket& socket, std::size_t largest) {
    BackendReply reply;
    std::string& bytes = reply.bytes;
    bytes.resize(std::min(kReplyChunk, largest + 1));
    std::size_t used = 0;
    for (;;) {
        boost::system::error_code error;
        co_await socket.async_wait(net::UnixSocket::wait_read, boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error) {
            reply.read_error = true;
            break;
        }
        for (;;) {
            if (used == bytes.size()) {
                if (used > largest) co_return std::nullopt;
                bytes.resize(next_buffer_size(std::string_view(bytes.data(), used), largest));
            }
            const std::size_t n = socket.read_some(boost::asio::buffer(bytes.data() + used, bytes.size() - used), error);
            if (would_block(error)) break;
            if (error) {
                reply.read_error = error != boost::asio::error::eof;
                bytes.resize(used);
                co_return std::move(reply);
            }
            used += n;
        }
    }
    bytes.resize(used);
    co_return std::move(reply);
}

// What the socket already holds, read without waiting: after a failed write,
// an answer the backend gave before it went away. Nothing when that is not a
// whole reply (or grows past `largest`).
std::optional<BackendReply> read_waiting_answer(net::UnixSocket& socket, std::size_t largest) {
    BackendReply reply;
    reply.early = true;
    std::string& bytes = reply.bytes;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > largest) return std::nullopt;
            bytes.resize(used == 0 ? std::min(kReplyChunk, largest + 1)
                                   : next_buffer_size(std::string_view(bytes.data(), used), largest));
        }
        boost::system::error_code error;
        const std::size_t n = socket.read_some(boost::asio::buffer(bytes.data() + used, bytes.size() - used), error);
        used += n;
        // A backend that closed with the body unread leaves a reset after its answer, not an end of stream.
        if (error) break;
    }
    bytes.resize(used);
    const auto split = split_reply(bytes);
    if (!split || is_cut_short(split->head, split->body.size())) return std::nullopt;
    return reply;
}

}  // namespace

std::string rpc_request_head(std::size_t body_length, const BackendIdentity& identity) {
    std::string head;
    head.reserve(256);
    head += "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: ";
    head += std::to_string(body_length);
    head += "\r\nConnection: close\r\n";
    append_identity(head, identity);
    head += "\r\n";
    return head;
}

std::string attachment_request_head(std::uint64_t id, const BackendIdentity& identity,
                                    const std::optional<std::string>& if_none_match) {
    std::string head;
    head.reserve(256);
    head += "GET /api/attachment/";
    head += std::to_string(id);
    head += " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    append_identity(head, identity);
    append_line(head, "If-None-Match", if_none_match);
    head += "\r\n";
    return head;
}

std::string BackendError::message() const {
    switch (kind) {
    case Kind::WriteFailed: return std::string(kWriteFailed);
    case Kind::TimedOut: return std::string(kTimedOut);
    case Kind::Abandoned: return std::string(kAbandoned);
    case Kind::TooLarge: return std::string(kTooLarge);
    case Kind::Unavailable: break;
    }
    std::string text(kUnavailablePrefix);
    text += system_text;
    return text;
}

boost::asio::awaitable<ExchangeResult> backend_exchange(std::string head, std::string_view body,
                                                        net::UnixSocket* client) {
    using Kind = BackendError::Kind;
    net::UnixSocket socket(co_await boost::asio::this_coro::executor);
    // Either ends the exchange by closing its socket: whatever waits on it fails at once.
    const auto timeout = limits().backend_timeout;
    net::SocketDeadline deadline(socket, timeout);
    deadline.expires_after(timeout);
    net::HangupWatch watch(client, [&socket] {
        boost::system::error_code ignored;
        socket.close(ignored);
    });
    auto cut_short = [&]() -> std::optional<BackendError> {
        if (watch.hung_up()) return BackendError{Kind::Abandoned, {}};
        if (deadline.expired()) return BackendError{Kind::TimedOut, {}};
        return std::nullopt;
    };

    if (auto gone = cut_short()) co_return *gone;
    if (int error = connect_now(socket, settings().rpc_socket); error != 0)
        co_return BackendError{Kind::Unavailable, system_text(error)};
    const bool written = co_await write_request(socket, head, body);
    if (auto ended = cut_short()) co_return *ended;
    const std::size_t largest =
        std::min(limits().backend_reply_max_bytes, std::numeric_limits<std::size_t>::max() / 4);
    if (!written) {
        // A backend may refuse a request before it has all of it (a body too large) and hang up; its
        // answer is then already here, and says more than the failed write.
        if (auto answer = read_waiting_answer(socket, largest)) co_return std::move(*answer);
        co_return BackendError{Kind::WriteFailed, {}};
    }
    auto reply = co_await read_to_end(socket, largest);
    if (auto ended = cut_short()) co_return *ended;
    if (!reply) co_return BackendError{Kind::TooLarge, {}};
    co_return std::move(*reply);
}

}  // namespace vorn::backend
