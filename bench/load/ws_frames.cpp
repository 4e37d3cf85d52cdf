/*
 * Splits and builds WebSocket frames on plain byte strings, without touching a socket, and adds
 * the upgrade request and a small number search for JSON text. The caller keeps the receive
 * buffer: it passes the unread bytes to next_ws_frame() and drops `size` of them after each frame.
 */
#include "load/ws_frames.hpp"

namespace bench {

// The payload is a view into `data`, valid only as long as that buffer is unchanged. Test `size`,
// not the opcode, for completeness: a continuation frame also has opcode 0.
WsFrame next_ws_frame(std::string_view data, std::size_t& size) {
    size = 0;
    if (data.size() < 2) return {};
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
    std::uint64_t length = byte(1) & 0x7f;
    std::size_t header = 2;
    // Lengths up to 125 stand in the second byte itself; 126 and 127 announce 2 or 8 further
    // bytes, high byte first, so 0x01 0x2c means 300.
    if (length == 126) {
        if (data.size() < 4) return {};
        length = (std::uint64_t{byte(2)} << 8) | byte(3);
        header = 4;
    } else if (length == 127) {
        if (data.size() < 10) return {};
        length = 0;
        for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
        header = 10;
    }
    if (byte(1) & 0x80) header += 4;  // a masked server frame is wrong, but skip its key
    if (data.size() < header + length) return {};
    size = header + static_cast<std::size_t>(length);
    return {static_cast<std::uint8_t>(byte(0) & 0x0f), data.substr(header, static_cast<std::size_t>(length))};
}

std::string masked_ws_frame(std::uint8_t opcode, std::string_view payload) {
    std::string frame;
    // 0x80 is FIN in the first byte and the mask flag in the second: a 5-byte payload gives 0x85
    // there.
    frame += static_cast<char>(0x80 | opcode);
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>((payload.size() >> 8) & 0xff);
        frame += static_cast<char>(payload.size() & 0xff);
    }
    frame.append(4, '\0');
    frame.append(payload);
    return frame;
}

// `path` is inserted as it is, so it must begin with a slash and be escaped already.
std::string ws_upgrade_request(std::string_view path) {
    std::string request = "GET ";
    request.append(path);
    request.append(
        " HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    return request;
}

// Uses the first match and expects the digits right after the colon: `"seq":` in `{"seq":12}`
// gives 12, while a space or a minus sign there gives -1.
long long json_number_after(std::string_view text, std::string_view quoted_name_colon) {
    const auto at = text.find(quoted_name_colon);
    if (at == std::string_view::npos) return -1;
    long long value = 0;
    bool any = false;
    for (std::size_t i = at + quoted_name_colon.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        any = true;
    }
    return any ? value : -1;
}

}  // namespace bench
