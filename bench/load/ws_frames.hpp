// The little of RFC 6455 a load client needs: split the server's (unmasked)
// frames out of a byte stream, and build masked client text frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

struct WsFrame {
    std::uint8_t opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
    std::string_view payload;
};

// The next complete frame at the start of `data`, and its full size in
// `size`; size 0 when more bytes are needed.
WsFrame next_ws_frame(std::string_view data, std::size_t& size);

// A client frame (FIN set) with a zero masking key: clients must mask, and a
// zero key leaves the payload as it is.
std::string masked_ws_frame(std::uint8_t opcode, std::string_view payload);

// "GET /ws/user/{user} HTTP/1.1" with the upgrade headers.
std::string ws_upgrade_request(std::string_view path);

// The unsigned number after `"name":` in a JSON text, or -1 if absent.
long long json_number_after(std::string_view text, std::string_view quoted_name_colon);

}  // namespace bench
