// The WebSocket framing: headers of the frames sent, and reading a browser's
// masked, fragmented and interleaved frames, in any split.
#include "live/close.hpp"
#include "live/frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorn::live::ClientFrameReader;
using vorn::live::Opcode;
using Kind = ClientFrameReader::Next::Kind;

// A client frame: masked with a fixed key.
std::string client_frame(std::uint8_t first, const std::string& payload, std::uint8_t mask_bit = 0x80) {
    // `first` is the frame's first byte as sent: 0x80 marks the final fragment and the low four
    // bits are the opcode, so 0x01 starts a fragmented text and 0x80 ends it.
    std::string frame(1, static_cast<char>(first));
    const std::size_t n = payload.size();
    // Lengths up to 125 fit in the second byte. There 126 announces a two-byte length and 127 an
    // eight-byte one, both high byte first.
    if (n <= 125) {
        frame += static_cast<char>(mask_bit | n);
    } else if (n <= 0xFFFF) {
        frame += static_cast<char>(mask_bit | 126);
        frame += static_cast<char>(n >> 8);
        frame += static_cast<char>(n & 0xFF);
    } else {
        frame += static_cast<char>(mask_bit | 127);
        for (int i = 7; i >= 0; --i) frame += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    // With `mask_bit` 0 the key is left out and the payload stays plain, which makes the unmasked
    // frame that the reader must refuse.
    if (mask_bit) frame.append(key, 4);
    for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ (mask_bit ? key[i % 4] : 0));
    return frame;
}

TEST(WebSocketFrames, HeaderLengthForms) {
    struct Case {
        std::uint64_t size;
        std::vector<unsigned char> expected;
    };
    // Sizes on both sides of each change of form: 125 and 126, then 65535 and 65536. The last is
    // 0x10000, hence the 1 followed by two zero bytes.
    const std::vector<Case> cases = {
        {0, {0x81, 0x00}},
        {125, {0x81, 125}},
        {126, {0x81, 126, 0x00, 126}},
        {65535, {0x81, 126, 0xFF, 0xFF}},
        {65536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        char out[vorn::live::kMaxFrameHeaderSize];
        const auto n = vorn::live::write_frame_header(out, Opcode::Text, c.size);
        // The bytes are copied out as unsigned, so that values such as 0x81 compare as written in
        // the table.
        EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.expected) << c.size;
    }
}

// Every message comes out whole whether the bytes arrive at once or one by one.
TEST(WebSocketFrames, ReadsMessagesInAnySplit) {
    const std::string big(70000, 'x');
    // The ping sits between the two halves of "fragmented", so it must come out before that
    // message. The 70000-byte message needs the eight-byte length form.
    const std::string stream = client_frame(0x81, R"({"type":"pong"})") + client_frame(0x01, "frag") +
                               client_frame(0x89, "ping inside") + client_frame(0x80, "mented") +
                               client_frame(0x82, std::string("\0\1", 2)) + client_frame(0x81, big) +
                               client_frame(0x81, "");
    const std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::Message, R"({"type":"pong"})"},   {Kind::Control, "ping inside"}, {Kind::Message, "fragmented"},
        {Kind::Message, std::string("\0\1", 2)}, {Kind::Message, big},           {Kind::Message, ""},
    };
    // Besides the whole stream at once, steps of one and seven bytes cut through headers, keys and
    // payloads.
    for (std::size_t step : {stream.size(), std::size_t{1}, std::size_t{7}}) {
        ClientFrameReader reader(1 << 20);
        std::vector<std::pair<Kind, std::string>> seen;
        for (std::size_t at = 0; at < stream.size(); at += step) {
            reader.append(stream.data() + at, std::min(step, stream.size() - at));
            // One append can complete several frames, or none, so the reader is drained until it
            // asks for more.
            for (auto next = reader.next(); next.kind != Kind::NeedMore; next = reader.next()) {
                // An Error is not NeedMore, so without this ASSERT the loop would carry on past
                // it.
                ASSERT_NE(next.kind, Kind::Error) << next.error;
                seen.emplace_back(next.kind, next.payload);
            }
        }
        EXPECT_EQ(seen, expected) << "step " << step;
        // Nothing may be left over once the last frame has been read.
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

// Each error names the close code it ends the connection with: 1002 for a
// broken protocol, 1009 for a message above the limit.
TEST(WebSocketFrames, ProtocolViolationsAreErrors) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint16_t close_code = vorn::live::kCloseProtocolError;
    };
    // The size rows just exceed the reader's limit of 100: 101 bytes at once, or 60 + 41 in
    // fragments, so the limit holds for the whole message. The 126-byte ping is above it too, yet
    // must give 1002: a control frame's own length rule comes first.
    const std::vector<Case> cases = {
        {"unmasked", client_frame(0x81, "hi", 0x00)},
        {"reserved bit", client_frame(0xC1, "hi")},
        {"unknown opcode", client_frame(0x83, "hi")},
        {"fragmented control", client_frame(0x09, "hi")},
        {"long control", client_frame(0x89, std::string(126, 'p'))},
        {"stray continuation", client_frame(0x80, "hi")},
        {"new message inside a fragmented one", client_frame(0x01, "a") + client_frame(0x81, "b")},
        {"too large", client_frame(0x81, std::string(101, 'x')), vorn::live::kCloseMessageTooBig},
        {"too large in fragments", client_frame(0x01, std::string(60, 'x')) + client_frame(0x80, std::string(41, 'x')),
         vorn::live::kCloseMessageTooBig},
    };
    for (const auto& c : cases) {
        ClientFrameReader reader(100);
        reader.append(c.bytes.data(), c.bytes.size());
        auto next = reader.next();
        while (next.kind == Kind::Message || next.kind == Kind::Control) next = reader.next();
        EXPECT_EQ(next.kind, Kind::Error) << c.what;
        EXPECT_EQ(next.close_code, c.close_code) << c.what;
    }
}

// The reader hands a close over like any other control frame, and the caller tells it apart by its
// opcode. The payload 03 E8 is code 1000.
TEST(WebSocketFrames, CloseFrameIsAControlFrame) {
    ClientFrameReader reader(100);
    const auto bytes = client_frame(0x88, std::string("\x03\xe8", 2));
    reader.append(bytes.data(), bytes.size());
    const auto next = reader.next();
    EXPECT_EQ(next.kind, Kind::Control);
    EXPECT_EQ(next.opcode, Opcode::Close);
}

}  // namespace
