#include "live/frames.hpp"

#include "live/close.hpp"

#include <cstring>

namespace vorn::live {

namespace {

constexpr std::uint8_t kFinal = 0x80;
constexpr std::uint8_t kReservedBits = 0x70;
constexpr std::uint8_t kMasked = 0x80;

bool is_control(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

bool is_known(std::uint8_t opcode) {
    switch (static_cast<Opcode>(opcode)) {
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
    case Opcode::Close:
    case Opcode::Ping:
    case Opcode::Pong: return true;
    }
    return false;
}

// The result keeps only a view of the text, so callers must pass storage that outlives it, such as
// a literal.
ClientFrameReader::Next error(std::string_view text, std::uint16_t close_code = kCloseProtocolError) {
    ClientFrameReader::Next next;
    next.kind = ClientFrameReader::Next::Kind::Error;
    next.error = text;
    next.close_code = close_code;
    return next;
}

}  // namespace

std::size_t write_frame_header(char* out, Opcode opcode, std::uint64_t payload_size) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    bytes[0] = kFinal | static_cast<std::uint8_t>(opcode);
    if (payload_size <= 125) {
        bytes[1] = static_cast<unsigned char>(payload_size);
        return 2;
    }
    // Lengths go out high byte first: 300 (0x012C) becomes 126, 0x01, 0x2C.
    if (payload_size <= 0xFFFF) {
        bytes[1] = 126;
        bytes[2] = static_cast<unsigned char>(payload_size >> 8);
        bytes[3] = static_cast<unsigned char>(payload_size);
        return 4;
    }
    bytes[1] = 127;
    for (int i = 0; i < 8; ++i) bytes[2 + i] = static_cast<unsigned char>(payload_size >> (8 * (7 - i)));
    return 10;
}

std::string control_frame(Opcode opcode, std::string_view payload) {
    char header[kMaxFrameHeaderSize];
    std::string frame(header, write_frame_header(header, opcode, payload.size()));
    frame += payload;
    return frame;
}

ClientFrameReader::Next ClientFrameReader::next() {
    for (;;) {
        const auto* data = reinterpret_cast<const unsigned char*>(buffer_.data()) + start_;
        const std::size_t available = buffer_.size() - start_;
        if (available < 2) return {};

        const std::uint8_t first = data[0];
        const std::uint8_t second = data[1];
        const bool final = (first & kFinal) != 0;
        const std::uint8_t opcode = first & 0x0F;
        if ((first & kReservedBits) != 0) return error("reserved bits set without an extension");
        if (!is_known(opcode)) return error("unknown opcode");
        if ((second & kMasked) == 0) return error("unmasked frame from the client");

        std::size_t header = 2;
        std::uint64_t length = second & 0x7F;
        if (length == 126) {
            header = 4;
            if (available < header) return {};
            length = (std::uint64_t{data[2]} << 8) | data[3];
        } else if (length == 127) {
            header = 10;
            if (available < header) return {};
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | data[2 + i];
            if (length >> 63) return error("frame length out of range");
        }
        if (is_control(opcode) && (!final || length > 125)) return error("invalid control frame");
        if (!is_control(opcode)) {
            if (opcode == 0 && !in_message_) return error("continuation without a message");
            if (opcode != 0 && in_message_) return error("new message inside a fragmented one");
            if (length > max_message_size_ - message_.size()) return error("message too large", kCloseMessageTooBig);
        }
        header += 4;  // the masking key
        if (available < header || available - header < length) return {};

        const unsigned char* key = data + header - 4;
        std::string payload(reinterpret_cast<const char*>(data + header), static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
        consume(header + static_cast<std::size_t>(length));

        Next next;
        if (is_control(opcode)) {
            next.kind = Next::Kind::Control;
            next.opcode = static_cast<Opcode>(opcode);
            next.payload = std::move(payload);
            return next;
        }
        if (opcode != 0) {
            message_opcode_ = static_cast<Opcode>(opcode);
            in_message_ = true;
        }
        if (message_.empty())
            message_ = std::move(payload);
        else
            message_ += payload;
        if (!final) continue;
        next.kind = Next::Kind::Message;
        next.opcode = message_opcode_;
        next.payload = std::move(message_);
        message_ = std::string();
        in_message_ = false;
        return next;
    }
}

// Idle connections keep no read buffer: it is released once drained.
void ClientFrameReader::consume(std::size_t size) {
    start_ += size;
    if (start_ == buffer_.size()) {
        std::string().swap(buffer_);
        start_ = 0;
    } else if (start_ >= 4096 && start_ * 2 >= buffer_.size()) {
        // Runs only when the consumed part is at least as large as the rest, so moving the rest
        // stays cheap: with start_ at 5000, a buffer of 9000 is compacted and one of 12000 is not.
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

}  // namespace vorn::live
