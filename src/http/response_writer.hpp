// Serialises a Response: the head is built into one string, the body is sent
// from where it lies (no copy of borrowed bodies).
#pragma once

#include "http/message.hpp"

#include <string>

namespace vorn::http {

struct WriteOptions {
    bool head_only = false;  // HEAD: the headers of GET, no body
    bool keep_alive = true;
};

// The status line and headers, ending with the blank line.
std::string serialize_head(const Response& response, const WriteOptions& options);
// 1xx, 204 and 304 answers never carry a body.
bool status_has_body(unsigned status);

boost::asio::awaitable<void> write_response(UnixSocket& socket, const Response& response, const WriteOptions& options,
                                            boost::system::error_code& error);

}  // namespace vorn::http
