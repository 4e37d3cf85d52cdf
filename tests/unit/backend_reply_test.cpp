// Reading backend replies with the response parser: interim replies skipped,
// the body framed by its length, its chunks or the end of the stream, bounds
// on head and body, and the same reply whatever pieces it arrives in.
#include "backend/reply_reader.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn::backend;
using State = ReplyReader::State;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Applies to the body alone: 1000 bytes pass and 1001 do not. The chunked case reaches the same
// edge with the hexadecimal size 3e9, which is 1001.
constexpr std::size_t kLimit = 1000;

struct Case {
    const char* name;
    std::string sent;  // then the backend closes
    State state;
    // Status and body stay at their defaults in the cases that do not end in Done, because the
    // tests compare them only after a complete reply.
    unsigned status = 0;
    std::string body;
};

// Both tests below run over this table. The binary case passes explicit lengths because its body
// holds a zero byte, where a plain C string would end: 19 bytes of head and 10 of body make 29.
const Case kCases[] = {
    {"close-delimited", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}", State::Done, 200,
     "{\"a\":1}"},
    {"status ignored by the reader", "HTTP/1.1 500 Internal Server Error\r\n\r\n{}", State::Done, 500, "{}"},
    {"empty close-delimited body", "HTTP/1.1 200 OK\r\n\r\n", State::Done, 200, ""},
    {"blank line inside the body", "HTTP/1.1 200 OK\r\n\r\nfirst\r\n\r\nsecond", State::Done, 200,
     "first\r\n\r\nsecond"},
    {"binary body", std::string("HTTP/1.1 200 OK\r\n\r\n\x89PNG\0\xFF\r\n\r\n", 29), State::Done, 200,
     std::string("\x89PNG\0\xFF\r\n\r\n", 10)},
    {"length bounds the body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n0123456789", State::Done, 200, "012"},
    {"lower-case length without a space", "HTTP/1.1 200 OK\r\ncontent-length:5\r\n\r\nhello!", State::Done, 200,
     "hello"},
    {"length longer than what came", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", State::Bad},
    {"chunked decoded", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n3\r\nabc\r\n0\r\n\r\n",
     State::Done, 200, "{}abc"},
    {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", State::Bad},
    {"interim replies skipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\nmissing",
     State::Done, 404, "missing"},
    {"only an interim reply", "HTTP/1.1 100 Continue\r\n\r\n", State::Bad},
    {"switch of protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 200 OK\r\n\r\n{}", State::Bad},
    {"304 stating a length has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", State::Done, 304,
     ""},
    {"204 stating a length has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", State::Done, 204, ""},
    {"LF-only lines", "HTTP/1.1 200 OK\nContent-Type: x\n\n{}", State::Bad},
    {"no blank line", "HTTP/1.1 200 OK\r\n", State::Bad},
    {"nothing", "", State::Bad},
    {"garbage", "garbage", State::Bad},
    {"status line without a code", "HTTP/1.1 abc OK\r\n\r\nbody", State::Bad},
    {"status out of range", "HTTP/1.1 1000 X\r\n\r\nbody", State::Bad},
    {"status below 100", "HTTP/1.1 058 X\r\n\r\nHTTP/1.1 200 OK\r\n\r\n{}", State::Bad},
    {"control character in a value", "HTTP/1.1 200 OK\r\nX: a\x01\r\n\r\nbody", State::Bad},
    {"body at the limit", "HTTP/1.1 200 OK\r\n\r\n" + std::string(kLimit, 'x'), State::Done, 200,
     std::string(kLimit, 'x')},
    {"close-delimited body past the limit", "HTTP/1.1 200 OK\r\n\r\n" + std::string(kLimit + 1, 'x'), State::TooLarge},
    {"stated length past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", State::TooLarge},
    {"chunks past the limit",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, 'x') + "\r\n0\r\n\r\n",
     State::TooLarge},
    {"head past its bound", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'h') + "\r\n\r\n", State::TooLarge},
};

TEST(ReplyReader, FramesTheFinalReply) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        BackendReply reply;
        EXPECT_EQ(read_reply(c.sent, kLimit, reply), c.state);
        // A reply that ended as Bad or TooLarge is judged by its state alone; nothing is expected
        // of what it left in the output.
        if (c.state != State::Done) continue;
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.body == c.body) << reply.body;
    }
}

// A reply read a byte at a time, or in two pieces at every place, is read as
// the same reply; a framed one is done before the stream ends.
TEST(ReplyReader, PiecesMakeNoDifference) {
    for (const auto& c : kCases) {
        // The loop over cuts parses the whole reply once per position, so its cost grows with the
        // square of the length: the 70000-byte head alone would mean feeding some 4.9 billion
        // bytes. Of the oversized replies only the one with a stated length is short enough to
        // stay.
        if (c.sent.size() > 300) continue;
        SCOPED_TRACE(c.name);
        // Both ends are included, so the first or the second piece may be empty. An empty piece
        // must change nothing and still report the current state.
        for (std::size_t cut = 0; cut <= c.sent.size(); ++cut) {
            ReplyReader reader(kLimit);
            State state = reader.feed(std::string_view(c.sent).substr(0, cut));
            // The first piece may already have settled the result, and feeding more must not alter
            // it. With Content-Length 3 and a cut right after "012", the reader is Done before the
            // remaining "3456789" arrives.
            state = reader.feed(std::string_view(c.sent).substr(cut));
            // The end of the stream matters only to an undecided reader: it completes a body
            // without a stated length and turns a short one, such as 5 bytes of a stated 10, into
            // Bad.
            if (state == State::NeedMore) state = reader.end_of_stream();
            ASSERT_EQ(state, c.state) << "cut at " << cut;
            if (state == State::Done) EXPECT_EQ(reader.take().body, c.body) << "cut at " << cut;
        }
        ReplyReader reader(kLimit);
        // For the empty reply the loop below never runs, so this starting value is what leads to
        // the end-of-stream call and the expected Bad.
        State state = State::NeedMore;
        // The view points at a loop variable that is gone after each step, so the reader has to
        // keep its own copy of whatever it needs later.
        for (char byte : c.sent) state = reader.feed(std::string_view(&byte, 1));
        if (state == State::NeedMore) state = reader.end_of_stream();
        EXPECT_EQ(state, c.state) << "a byte at a time";
    }
    ReplyReader framed(kLimit);
    // A stated length lets the reader finish as soon as the second body byte is in, with no call
    // to end_of_stream. A backend that keeps the connection open therefore does not hold the reply
    // back.
    EXPECT_EQ(framed.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"), State::Done);
}

TEST(ReplyReader, HeadersInOrderAsSent) {
    BackendReply reply;
    ASSERT_EQ(read_reply("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\ncontent-type: x\r\nX-Name: \xFF\r\n"
                         "Trailing:  kept \r\n\r\n",
                         kLimit, reply),
              State::Done);
    // Names keep their case and repeated ones stay separate entries. Spaces around a value are
    // trimmed, and the invalid byte FF becomes the three-byte UTF-8 replacement character, whereas
    // a control character in a value makes the whole reply Bad.
    const Headers expected = {
        {"Content-Type", "image/png"}, {"content-type", "x"}, {"X-Name", "\xEF\xBF\xBD"}, {"Trailing", "kept"}};
    EXPECT_EQ(reply.headers, expected);
}

// A reset after a close-delimited body still gives the body; the reply says so.
TEST(ReplyReader, ReadErrorAfterAWholeReply) {
    ReplyReader reader(kLimit);
    EXPECT_EQ(reader.feed("HTTP/1.1 200 OK\r\n\r\n{\"partial\":"), State::NeedMore);
    // Without a stated length the reader cannot tell a cut body from a complete one, so the state
    // is Done even for this broken JSON. Callers that care have to look at read_error as well.
    EXPECT_EQ(reader.end_of_stream(true), State::Done);
    const auto reply = reader.take();
    EXPECT_EQ(reply.body, "{\"partial\":");
    EXPECT_TRUE(reply.read_error);
}

}  // namespace
