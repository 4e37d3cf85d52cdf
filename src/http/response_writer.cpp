/*
 * Turns a Response into bytes on a Unix socket. The head is built as one string, then either goes
 * out together with the body in a single gather write, or goes first while the kernel copies a
 * large body straight from its file. Failures travel through the caller's error argument, which a
 * write that succeeds at once leaves untouched, so it has to be clear on entry and checked
 * afterwards.
 */
#include "http/response_writer.hpp"

#include "http/constant_body_file.hpp"
#include "http/status.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <span>

namespace vorn::http {

namespace {

// Below this a single gather write costs less than a second system call.
constexpr std::size_t kSendfileThreshold = 16 * 1024;

// Sends `size` bytes of the file from `slice`, waiting whenever the socket is full.
boost::asio::awaitable<void> send_file_slice(UnixSocket& socket, FileSlice slice, std::size_t size,
                                             boost::system::error_code& error) {
    // sendfile is called on the descriptor directly, so the descriptor itself must be
    // non-blocking; otherwise a full socket would hold up the thread instead of returning EAGAIN.
    if (!socket.native_non_blocking()) socket.native_non_blocking(true, error);
    // sendfile advances this local copy and leaves the descriptor's own file position alone, so
    // responses sharing one descriptor don't disturb each other.
    off_t offset = slice.offset;
    while (!error && size > 0) {
        // May take less than asked: of 100000 bytes it might send 65536, leaving 34464 for the
        // next round at the advanced offset.
        const ssize_t sent = ::sendfile(socket.native_handle(), slice.fd, &offset, size);
        if (sent > 0) {
            size -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EAGAIN) {
            co_await socket.async_wait(UnixSocket::wait_write,
                                       boost::asio::redirect_error(boost::asio::use_awaitable, error));
        } else if (sent < 0 && errno != EINTR) {
            // EINTR matches no branch, so the loop simply tries again.
            error.assign(errno, boost::system::system_category());
        } else if (sent == 0) {
            // The file ended before the promised size. Without an error here the loop would spin,
            // as size no longer shrinks.
            error = boost::asio::error::eof;
        }
    }
}

// Writes what the socket takes at once and waits only for a rest: most
// answers fit in the socket's buffer and need no suspension at all.
boost::asio::awaitable<void> write_all(UnixSocket& socket, std::span<const boost::asio::const_buffer> buffers,
                                       boost::system::error_code& error) {
    // Room for a head and a body: callers may pass at most two buffers, and the array for the rest
    // below relies on the same bound.
    std::array<iovec, 2> vectors{};
    std::size_t total = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        vectors[i] = {const_cast<void*>(buffers[i].data()), buffers[i].size()};
        total += buffers[i].size();
    }
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = buffers.size();
    // MSG_DONTWAIT makes this one call non-blocking whatever mode the socket is in; MSG_NOSIGNAL
    // turns a peer that has gone into an EPIPE error instead of a SIGPIPE signal.
    ssize_t sent = ::sendmsg(socket.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            error.assign(errno, boost::system::system_category());
            co_return;
        }
        // A full socket or an interrupted call counts as nothing sent, and everything is left to
        // the asynchronous write.
        sent = 0;
    }
    if (static_cast<std::size_t>(sent) == total) co_return;

    std::array<boost::asio::const_buffer, 2> rest{};
    std::size_t count = 0;
    auto skip = static_cast<std::size_t>(sent);
    for (const auto& buffer : buffers) {
        // With a head of 200 bytes, a body of 1000 and 500 sent, the head is dropped, skip falls
        // to 300, and the rest is the last 700 bytes of the body. A buffer sent exactly to its end
        // is dropped too.
        if (skip >= buffer.size()) {
            skip -= buffer.size();
            continue;
        }
        rest[count++] = buffer + skip;
        skip = 0;
    }
    const std::span<const boost::asio::const_buffer> remaining(rest.data(), count);
    // The coroutine may suspend here, so the bytes behind the buffers must stay alive in the
    // caller until it finishes.
    co_await boost::asio::async_write(socket, remaining,
                                      boost::asio::redirect_error(boost::asio::use_awaitable, error));
}

}  // namespace

bool status_has_body(unsigned status) { return !(status < 200 || status == 204 || status == 304); }

std::string serialize_head(const Response& response, const WriteOptions& options) {
    std::string head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    auto reason = beast_http::obsolete_reason(static_cast<beast_http::status>(response.status));
    // For a code Beast doesn't know, the reason stays empty and the line ends in the space after
    // the number.
    if (reason != "<unknown-status>") head.append(reason.data(), reason.size());
    head += "\r\n";

    const bool has_body = status_has_body(response.status);
    bool wrote_length = false;
    for (const auto& field : response.headers) {
        if (field.name() == beast_http::field::content_length) {
            // A stated length is kept on a 304, where it describes the body
            // not sent (a 204 may carry none), and on a HEAD answered without
            // reading its body; elsewhere the length of what is really sent
            // frames the connection.
            const bool stated_for_head = options.head_only && response.body_view().empty();
            // Skipping drops the stated length. A GET stating 5000 loses it and gets the real size
            // below; a HEAD with an empty body keeps the 5000.
            if (has_body ? !stated_for_head : response.status != status::kNotModified) continue;
            wrote_length = true;
        }
        // Whether the connection stays open is told by the keep_alive option alone, so a
        // Connection field from the response is not copied.
        if (field.name() == beast_http::field::connection) continue;
        head.append(field.name_string().data(), field.name_string().size());
        head += ": ";
        head.append(field.value().data(), field.value().size());
        head += "\r\n";
    }
    // An empty body still gets a length of 0; without it a client on a kept connection could not
    // tell where the answer ends.
    if (has_body && !wrote_length) {
        head += "Content-Length: ";
        head += std::to_string(response.body_view().size());
        head += "\r\n";
    }
    if (!options.keep_alive) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

boost::asio::awaitable<void> write_response(UnixSocket& socket, const Response& response, const WriteOptions& options,
                                            boost::system::error_code& error) {
    std::string head = serialize_head(response, options);
    const auto body = response.body_view();
    const bool sends_body = !options.head_only && status_has_body(response.status) && !body.empty();
    // A body of 16383 bytes takes the gather write, one of 16384 may use sendfile. If no file is
    // found for it, control falls through to the gather write as well.
    if (sends_body && response.borrowed_body.data() && body.size() >= kSendfileThreshold) {
        if (auto file = constant_body_file(body)) {
            const std::array<boost::asio::const_buffer, 1> head_only{boost::asio::buffer(head)};
            const std::span<const boost::asio::const_buffer> head_buffers(head_only);
            co_await write_all(socket, head_buffers, error);
            if (!error) co_await send_file_slice(socket, *file, body.size(), error);
            co_return;
        }
    }
    std::array<boost::asio::const_buffer, 2> buffers{boost::asio::buffer(head), boost::asio::const_buffer()};
    std::size_t count = 1;
    if (sends_body) {
        buffers[1] = boost::asio::buffer(body.data(), body.size());
        count = 2;
    }
    co_await write_all(socket, std::span<const boost::asio::const_buffer>(buffers.data(), count), error);
}

}  // namespace vorn::http
