#include "backend/socket_client.hpp"

#include "base/text.hpp"
#include "net/deadline.hpp"
#include "net/hangup_watch.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sstream>

namespace vorn::backend {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kUnavailablePrefix = "Backend unavailable: ";
constexpr std::string_view kWriteFailed = "Write failed";
constexpr std::string_view kTimedOut = "Backend timed out";
constexpr std::string_view kAbandoned = "Client gone";
constexpr std::string_view kTooLarge = "Backend reply too large";
constexpr std::string_view kBadReply = "Invalid response from backend";
// Replies are read in pieces of this size, doubled while a read fills one (up to
// kLargestRead): a typical reply's head and small body come in one read, and a
// large body in few.
constexpr std::size_t kFirstRead = 4 * 1024;
constexpr std::size_t kLargestRead = 256 * 1024;

// Values that are not acceptable header text never reach a head, whoever built the identity.
void insert_field(RequestHead& head, std::string_view name, const std::optional<std::string>& value) {
    if (!value || !text::is_acceptable_header_text(*value)) return;
    head.insert(name, *value);
}

void insert_identity(RequestHead& head, const BackendIdentity& identity) {
    insert_field(head, "X-Vorn-User", identity.user);
    insert_field(head, "X-Vorn-Context", identity.context);
    insert_field(head, "X-Vorn-Claims", identity.claims);
    insert_field(head, "X-Proxy-Auth-Method", identity.auth_method);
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

using State = ReplyReader::State;
using Request = http::request<http::span_body<const char>>;

// Writes what the socket takes at once, without waiting: a request usually
// goes in one system call, with no round through the event loop. False when
// some is left for an asynchronous write (or `error` is set).
bool write_at_once(net::UnixSocket& socket, http::serializer<true, http::span_body<const char>>& serializer,
                   boost::system::error_code& error) {
    while (!serializer.is_done()) {
        std::size_t written = 0;
        serializer.next(error, [&](boost::system::error_code& next_error, const auto& buffers) {
            written = socket.write_some(buffers, next_error);
        });
        if (would_block(error)) {
            error = {};
            return false;
        }
        if (error) return false;
        serializer.consume(written);
    }
    return true;
}

// Reads what the socket has without waiting, into `reader`, until it would
// block, the reply is decided, or the stream ends; the size of the next read
// grows while reads fill it.
State read_available(net::UnixSocket& socket, ReplyReader& reader, std::size_t& read_size) {
    for (;;) {
        const auto room = reader.space(read_size);
        boost::system::error_code error;
        const std::size_t n = socket.read_some(boost::asio::buffer(room.data(), room.size()), error);
        if (would_block(error)) return State::NeedMore;
        if (error) return reader.end_of_stream(error != boost::asio::error::eof);
        if (n == room.size()) read_size = std::min(read_size * 2, kLargestRead);
        if (const State state = reader.commit(n); state != State::NeedMore) return state;
    }
}

// Waits until the socket has something, then reads all it has without waiting
// again; the backend's reply usually comes in one piece, and its end right behind it.
boost::asio::awaitable<State> read_reply(net::UnixSocket& socket, ReplyReader& reader) {
    std::size_t read_size = kFirstRead;
    for (;;) {
        boost::system::error_code error;
        co_await socket.async_wait(net::UnixSocket::wait_read,
                                   boost::asio::redirect_error(boost::asio::use_awaitable, error));
        if (error) co_return reader.end_of_stream(true);
        if (const State state = read_available(socket, reader, read_size); state != State::NeedMore) co_return state;
    }
}

// After a failed write, an answer the backend gave before it went away: only
// a whole reply counts. A backend that closed with the body unread leaves a
// reset after its answer, not an end of stream.
State read_waiting_answer(net::UnixSocket& socket, ReplyReader& reader) {
    std::size_t read_size = kFirstRead;
    const State state = read_available(socket, reader, read_size);
    return state == State::NeedMore ? reader.end_of_stream(true) : state;
}

BackendError::Kind failure_of(State state) {
    return state == State::TooLarge ? BackendError::Kind::TooLarge : BackendError::Kind::BadReply;
}

}  // namespace

RequestHead rpc_request_head(std::size_t body_length, const BackendIdentity& identity) {
    RequestHead head;
    head.method(http::verb::post);
    head.target("/rpc");
    head.version(11);
    head.insert(http::field::host, "localhost");
    head.insert(http::field::content_type, "application/json");
    head.insert(http::field::content_length, std::to_string(body_length));
    head.insert(http::field::connection, "close");
    insert_identity(head, identity);
    return head;
}

RequestHead attachment_request_head(std::uint64_t id, const BackendIdentity& identity,
                                    const std::optional<std::string>& if_none_match) {
    RequestHead head;
    head.method(http::verb::get);
    head.target("/api/attachment/" + std::to_string(id));
    head.version(11);
    head.insert(http::field::host, "localhost");
    head.insert(http::field::connection, "close");
    insert_identity(head, identity);
    insert_field(head, "If-None-Match", if_none_match);
    return head;
}

std::string head_text(const RequestHead& head) {
    std::ostringstream text;
    text << head;
    return std::move(text).str();
}

std::string BackendError::message() const {
    switch (kind) {
    case Kind::WriteFailed: return std::string(kWriteFailed);
    case Kind::TimedOut: return std::string(kTimedOut);
    case Kind::Abandoned: return std::string(kAbandoned);
    case Kind::TooLarge: return std::string(kTooLarge);
    case Kind::BadReply: return std::string(kBadReply);
    case Kind::Unavailable: break;
    }
    std::string text(kUnavailablePrefix);
    text += system_text;
    return text;
}

std::string_view kind_name(BackendError::Kind kind) {
    switch (kind) {
    case BackendError::Kind::Unavailable: return "unavailable";
    case BackendError::Kind::WriteFailed: return "write failed";
    case BackendError::Kind::TimedOut: return "timed out";
    case BackendError::Kind::Abandoned: return "abandoned";
    case BackendError::Kind::TooLarge: return "reply too large";
    case BackendError::Kind::BadReply: return "bad reply";
    }
    return "unknown";
}

boost::asio::awaitable<ExchangeResult> backend_exchange(const BackendOptions& options, RequestHead head,
                                                        std::string_view body, net::UnixSocket* client) {
    using Kind = BackendError::Kind;
    net::UnixSocket socket(co_await boost::asio::this_coro::executor);
    // Either ends the exchange by closing its socket: whatever waits on it fails at once.
    const auto timeout = options.timeout;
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
    if (int error = connect_now(socket, options.rpc_socket); error != 0)
        co_return BackendError{Kind::Unavailable, system_text(error)};

    Request request(std::move(head));
    request.body() = {body.data(), body.size()};
    http::serializer<true, http::span_body<const char>> serializer(request);
    boost::system::error_code write_error;
    if (!write_at_once(socket, serializer, write_error) && !write_error)
        co_await http::async_write(socket, serializer,
                                   boost::asio::redirect_error(boost::asio::use_awaitable, write_error));
    if (auto ended = cut_short()) co_return *ended;

    ReplyReader reader(std::min(options.reply_max_bytes, std::numeric_limits<std::size_t>::max() / 4));
    if (write_error) {
        // A backend may refuse a request before it has all of it (a body too large) and hang up; its
        // answer is then already here, and says more than the failed write.
        if (read_waiting_answer(socket, reader) != State::Done) co_return BackendError{Kind::WriteFailed, {}};
        auto reply = reader.take();
        reply.early = true;
        co_return reply;
    }
    const State state = co_await read_reply(socket, reader);
    if (auto ended = cut_short()) co_return *ended;
    if (state != State::Done) co_return BackendError{failure_of(state), {}};
    co_return reader.take();
}

}  // namespace vorn::backend
