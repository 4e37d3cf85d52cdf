#include "http/response_writer.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>

#include <array>
#include <charconv>
#include <span>

namespace vorn::http {

bool status_has_body(unsigned status) {
    return !(status < 200 || status == 204 || status == 304);
}

std::string serialize_head(const Response& response, const WriteOptions& options) {
    std::string head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    auto reason = beast_http::obsolete_reason(static_cast<beast_http::status>(response.status));
    if (reason != "<unknown-status>") head.append(reason.data(), reason.size());
    head += "\r\n";

    const bool has_body = status_has_body(response.status);
    bool wrote_length = false;
    for (const auto& field : response.headers) {
        if (field.name() == beast_http::field::content_length) {
            // A length stated by a backend is kept only where no body follows (304);
            // elsewhere the length of what is really sent frames the connection.
            if (has_body) continue;
            wrote_length = true;
        }
        if (field.name() == beast_http::field::connection) continue;
        head.append(field.name_string().data(), field.name_string().size());
        head += ": ";
        head.append(field.value().data(), field.value().size());
        head += "\r\n";
    }
    if (has_body && !wrote_length) {
        head += "Content-Length: ";
        head += std::to_string(response.body_view().size());
        head += "\r\n";
    }
    if (!options.keep_alive) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

boost::asio::awaitable<void> write_response(UnixSocket& socket, const Response& response,
                                            const WriteOptions& options, boost::system::error_code& error) {
    std::string head = serialize_head(response, options);
    std::array<boost::asio::const_buffer, 2> buffers{boost::asio::buffer(head), boost::asio::const_buffer()};
    std::size_t count = 1;
    if (!options.head_only && status_has_body(response.status) && !response.body_view().empty()) {
        auto body = response.body_view();
        buffers[1] = boost::asio::buffer(body.data(), body.size());
        count = 2;
    }
    co_await boost::asio::async_write(socket, std::span(buffers.data(), count),
                                      boost::asio::redirect_error(boost::asio::use_awaitable, error));
}

}  // namespace vorn::http
