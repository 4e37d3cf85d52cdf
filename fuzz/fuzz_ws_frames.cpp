// The reader of a browser's WebSocket frames. The same bytes give the same
// messages however they are split on arrival, every message keeps to the
// size limit, the messages read, framed again, read back the same, and a
// ping's answer is one final, unmasked pong carrying the ping's payload.
#include "check.hpp"
#include "live/close.hpp"
#include "live/frames.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vorn::live::ClientFrameReader;
using vorn::live::Opcode;
using Kind = ClientFrameReader::Next::Kind;

constexpr std::size_t kMaxMessage = 4096;

// What the reader handed out, in order: kinds, opcodes and payloads; an error ends it.
struct Item {
    Kind kind;
    Opcode opcode;
    std::string payload;
    bool operator==(const Item&) const = default;
};

// Feeds `bytes` in pieces of the given sizes (cycled), draining after each.
std::vector<Item> read_all(std::string_view bytes, const std::vector<std::size_t>& pieces) {
    ClientFrameReader reader(kMaxMessage);
    std::vector<Item> items;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
        reader.append(bytes.data() + at, n);
        at += n;
        for (auto next = reader.next(); next.kind != Kind::NeedMore; next = reader.next()) {
            if (next.kind == Kind::Error) {
                FUZZ_CHECK(!next.error.empty());
                items.push_back({Kind::Error, Opcode::Close, {}});
                return items;
            }
            items.push_back({next.kind, next.opcode, std::move(next.payload)});
        }
        FUZZ_CHECK(reader.buffered() <= bytes.size());
    }
    return items;
}

// The answer to a browser's close frame: none to an empty one, else a code a
// peer may send or one of the two the server closes with on a bad frame,
// and the answer's own frame is a final, unmasked close of at most 4 bytes.
void check_close_answer(std::string_view payload) {
    const auto answer = vorn::live::answer_to_close(payload);
    if (payload.empty()) {
        FUZZ_CHECK(!answer);
    } else {
        FUZZ_CHECK(answer.has_value());
        FUZZ_CHECK(vorn::live::is_sendable_close_code(*answer) || *answer == vorn::live::kCloseProtocolError ||
                   *answer == vorn::live::kCloseInvalidPayload);
    }
    const std::string frame = vorn::live::close_frame(answer);
    FUZZ_CHECK(frame.size() == (answer ? 4u : 2u));
    FUZZ_CHECK(static_cast<unsigned char>(frame[0]) == 0x88);
    FUZZ_CHECK(static_cast<unsigned char>(frame[1]) == frame.size() - 2);
}

void check_pong(std::string_view ping) {
    const std::string pong = vorn::live::control_frame(Opcode::Pong, ping);
    FUZZ_CHECK(pong.size() == 2 + ping.size());
    FUZZ_CHECK(static_cast<unsigned char>(pong[0]) == 0x8A);
    FUZZ_CHECK(static_cast<unsigned char>(pong[1]) == ping.size());
    FUZZ_CHECK(std::string_view(pong).substr(2) == ping);
}

// One final frame as a browser sends it, masked with a key taken from the payload size.
std::string client_frame(Opcode opcode, std::string_view payload) {
    char header[vorn::live::kMaxFrameHeaderSize];
    const std::size_t n = vorn::live::write_frame_header(header, opcode, payload.size());
    std::string frame(header, n);
    frame[1] = static_cast<char>(frame[1] | 0x80);
    const unsigned char key[4] = {0x5A, static_cast<unsigned char>(payload.size()), 0xC3, 0x01};
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the split; the rest is the stream.
    const std::size_t step = data[0] % 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto whole = read_all(bytes, {bytes.size() + 1});
    FUZZ_CHECK(read_all(bytes, {1}) == whole);
    FUZZ_CHECK(read_all(bytes, {step, 1, 2 * step}) == whole);

    std::string again;
    std::vector<Item> expected;
    for (const auto& item : whole) {
        if (item.kind == Kind::Error) break;
        if (item.kind == Kind::Message) {
            FUZZ_CHECK(item.opcode == Opcode::Text || item.opcode == Opcode::Binary);
            FUZZ_CHECK(item.payload.size() <= kMaxMessage);
        } else {
            FUZZ_CHECK(item.opcode == Opcode::Close || item.opcode == Opcode::Ping || item.opcode == Opcode::Pong);
            FUZZ_CHECK(item.payload.size() <= 125);
            if (item.opcode == Opcode::Close) check_close_answer(item.payload);
            if (item.opcode == Opcode::Ping) check_pong(item.payload);
        }
        again += client_frame(item.opcode, item.payload);
        expected.push_back(item);
    }
    FUZZ_CHECK(read_all(again, {again.size() + 1}) == expected);
    return 0;
}
