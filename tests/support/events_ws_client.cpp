/*
 * Opens a WebSocket over a Unix stream socket and exchanges whole messages with blocking Beast
 * calls on the caller's thread. The constructor connects the socket, sets its options and then
 * performs the handshake, so a constructed client is ready for use.
 */
#include "support/events_ws_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>

namespace vorn::test {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

struct EventsWsClient::Impl {
    asio::io_context context;
    // Built on context, so it must be declared after it and is destroyed before it.
    websocket::stream<asio::local::stream_protocol::socket> ws{context};
};

EventsWsClient::EventsWsClient(const std::filesystem::path& ui_socket, const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
    auto& socket = impl_->ws.next_layer();
    socket.connect(asio::local::stream_protocol::endpoint(ui_socket.string()));
    // Splits the milliseconds into seconds and microseconds: 2500 gives 2 and 500 * 1000 = 500000.
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Must be set before the handshake, which runs it on the upgrade request. The headers are
    // captured by copy because the stream stores the decorator; set replaces an earlier field of
    // the same name.
    impl_->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
        for (const auto& [name, value] : headers) request.set(name, value);
    }));
    impl_->ws.handshake("localhost", target);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
EventsWsClient::~EventsWsClient() = default;

std::optional<std::string> EventsWsClient::read_text() {
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    impl_->ws.read(buffer, ec);
    if (ec) return std::nullopt;
    return boost::beast::buffers_to_string(buffer.data());
}

void EventsWsClient::send_text(const std::string& text) {
    // The message type stays set on the stream, so both send methods choose it before writing.
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
}

void EventsWsClient::send_binary(const std::string& bytes) {
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(bytes));
}

std::pair<std::uint16_t, std::string> EventsWsClient::close_reason() const {
    const auto& reason = impl_->ws.reason();
    return {reason.code, std::string(reason.reason.data(), reason.reason.size())};
}

void EventsWsClient::close() {
    // Taking the error code keeps close from throwing when the connection has already ended.
    boost::system::error_code ec;
    impl_->ws.close(websocket::close_code::normal, ec);
}

}  // namespace vorn::test
