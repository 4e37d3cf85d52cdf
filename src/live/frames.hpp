// WebSocket framing for the server side of a connection: headers of the
// frames it sends (final, unmasked) and a reader of the frames a browser
// sends (masked, possibly fragmented, interleaved with control frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::live {

enum class Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

inline constexpr std::size_t kMaxFrameHeaderSize = 10;

// Writes the header of one final, unmasked frame carrying `payload_size`
// bytes into `out`; returns its length (2, 4 or 10).
std::size_t write_frame_header(char* out, Opcode opcode, std::uint64_t payload_size);

// A whole control frame from the server (unmasked) carrying `payload`, at
// most 125 bytes: a pong answers a ping with the ping's own payload.
std::string control_frame(Opcode opcode, std::string_view payload);

// Collects a browser's bytes and hands out whole messages and control frames.
class ClientFrameReader {
public:
    struct Next {
        enum class Kind {
            NeedMore,  // no complete frame yet
            Message,   // a whole text or binary message (`opcode`, `payload`)
            Control,   // a close, ping or pong frame (`opcode`, `payload`)
            Error,     // the peer broke the protocol or the size limit: close with `close_code`
        };
        Kind kind = Kind::NeedMore;
        Opcode opcode = Opcode::Text;
        std::string payload;
        std::string_view error;
        std::uint16_t close_code = 0;  // Error: the close code to end the connection with
    };

    explicit ClientFrameReader(std::size_t max_message_size) : max_message_size_(max_message_size) {}

    void append(const char* data, std::size_t size) { buffer_.append(data, size); }
    Next next();
    // Bytes received and not yet handed out.
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;  // received bytes; those before start_ are consumed
    std::size_t start_ = 0;
    std::string message_;  // payload of a fragmented message so far
    Opcode message_opcode_ = Opcode::Text;
    bool in_message_ = false;
    const std::size_t max_message_size_;

    void consume(std::size_t size);
};

}  // namespace vorn::live
