/*
 * Applies the WebSocket rules for close codes: which may be sent, which one answers a received
 * close, and how it is framed. A missing code stands for an empty payload in both directions.
 */
#include "live/close.hpp"

#include "base/text.hpp"
#include "live/frames.hpp"

namespace vorn::live {

bool is_sendable_close_code(std::uint16_t code) {
    if (code >= 3000 && code <= 4999) return true;
    // 1005 and 1006 only report a missing code or a lost connection and may not appear in a frame.
    return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

std::optional<std::uint16_t> answer_to_close(std::string_view payload) {
    if (payload.empty()) return std::nullopt;
    if (payload.size() == 1) return kCloseProtocolError;
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data());
    // Network byte order: 0x03 0xE8 gives 1000.
    const auto code = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    if (!is_sendable_close_code(code)) return kCloseProtocolError;
    if (!text::is_valid_utf8(payload.substr(2))) return kCloseInvalidPayload;
    return code;
}

std::string close_frame(std::optional<std::uint16_t> code, std::string_view reason) {
    if (!code) return control_frame(Opcode::Close, {});
    std::string payload{static_cast<char>(*code >> 8), static_cast<char>(*code & 0xFF)};
    payload += reason;
    return control_frame(Opcode::Close, payload);
}

}  // namespace vorn::live
