// Reading backend replies: the blank line that ends the head,
// and the status and header lines of an attachment reply.
#include "backend/reply.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn::backend;

// The UTF-8 bytes of U+FFFD, the replacement character expected where a reply's bytes are not
// valid UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(ReplyBodyText, TextAfterTheFirstBlankLine) {
    struct Case {
        std::string reply;
        std::optional<std::string> body;
    };
    // No value means that no final reply head was completed, which differs from a complete head
    // followed by an empty body. Only the first blank line of the final reply splits, so later
    // ones stay in the body. Chunked framing is not decoded and remains in the text. In the
    // invalid pair C3 28 only the C3 is replaced, and the "(" survives.
    const Case cases[] = {
        {"HTTP/1.1 500 Internal Server Error\r\n\r\n{}", "{}"},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\n\r\nfirst\r\n\r\nsecond", "first\r\n\r\nsecond"},
        {"HTTP/1.1 200 OK\n\n{}", std::nullopt},  // LF-only lines have no CR LF CR LF
        {"HTTP/1.1 200 OK\r\n", std::nullopt},
        {"", std::nullopt},
        {"\r\n\r\n", ""},
        {"HTTP/1.1 200 \xFF\r\n\r\n\"\xC3\x28\"", "\"" + kFffd + "(\""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", "2\r\n{}\r\n0\r\n\r\n"},
        // Interim replies come before the final one; a switch of protocols is no reply.
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\n\r\n{}", "{}"},
        {"HTTP/1.1 100 Continue\r\n\r\n", std::nullopt},
        {"HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 200 OK\r\n\r\n{}", std::nullopt},
        {"HTTP/1.1 199 X\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\nmissing", "missing"},
    };
    for (const auto& c : cases) {
        // PrintToString shows line ends and invalid bytes as escapes, which keeps the trace of a
        // failing case readable.
        SCOPED_TRACE(testing::PrintToString(c.reply));
        EXPECT_EQ(reply_body_text(c.reply), c.body);
    }
}

// A reply cut off by a backend that went away: only a stated length tells.
TEST(ReplyCutShort, BodyShorterThanItsStatedLength) {
    struct Case {
        std::string head;
        std::size_t body_size;
        bool cut_short;
    };
    // A length that is not a number, is negative or does not fit 64 bits counts as not stated.
    // Those cases use an empty body, so reading any positive length out of them would wrongly
    // report a cut. For 304 and 204 the status overrules the stated length.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 10", 10, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10", 9, true},
        {"HTTP/1.1 200 OK\r\ncontent-length: 10", 0, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10", 12, false},  // trailing bytes are the backend's own affair
        {"HTTP/1.1 200 OK", 0, false},                           // no length: whatever arrived is the body
        {"HTTP/1.1 200 OK\r\nContent-Length: ten", 0, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1", 0, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999", 0, false},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 10", 0, false},  // no body follows these
        {"HTTP/1.1 204 No Content\r\nContent-Length: 10", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head + " / " + std::to_string(c.body_size));
        EXPECT_EQ(is_cut_short(c.head, c.body_size), c.cut_short);
    }
}

TEST(SplitReply, HeadDecodedBodyRaw) {
    // The explicit length is needed because the data holds a zero byte, at which a plain string
    // literal would end. The data also has a blank line of its own, which must not move the split.
    const std::string binary("\x89PNG\r\n\x1a\n\xFF\x00\r\n\r\n\xC3", 14);
    auto split = split_reply("HTTP/1.1 200 OK\r\nX-Name: \xFF\r\n\r\n" + binary);
    ASSERT_TRUE(split);
    // The head comes without the blank line that ended it and with its invalid byte replaced,
    // while the body stays byte for byte as received.
    EXPECT_EQ(split->head, "HTTP/1.1 200 OK\r\nX-Name: " + kFffd);
    EXPECT_EQ(split->body, binary);

    // None of these contains CR LF CR LF; the second is just one byte short of it.
    for (std::string reply : {"", "\r\n\r", "HTTP/1.1 200 OK\n\nbody", "no blank line\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(reply));
        EXPECT_FALSE(split_reply(reply));
    }
    auto empty = split_reply("\r\n\r\n");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->head, "");
    EXPECT_EQ(empty->body, "");
}

TEST(ParseReplyHead, StatusCode) {
    struct Case {
        std::string status_line;
        unsigned status;
    };
    // The status is the second word of the line, with blanks and tabs as separators. One leading
    // plus sign and leading zeros are accepted, so "0200" gives 200. The value must lie between
    // 100 and 999: 99 and 1000 fall just outside. Anything else, including a missing word, gives
    // 502, the code for a bad gateway.
    const Case cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.1 404 Not Found", 404},
        {"HTTP/1.1 304", 304},
        {"HTTP/1.0\t \t201\tCreated", 201},
        {"  HTTP/1.1   500", 500},
        {"HTTP/1.1 +302 Found", 302},
        {"HTTP/1.1 0200 OK", 200},
        {"HTTP/1.1 100 Continue", 100},
        {"HTTP/1.1 999 Custom", 999},
        {"HTTP/1.1 abc OK", 502},
        {"HTTP/1.1", 502},
        {"", 502},
        {"HTTP/1.1 1000 X", 502},
        {"HTTP/1.1 99 X", 502},
        {"HTTP/1.1 65536 X", 502},
        {"HTTP/1.1 ++200 X", 502},
        {"HTTP/1.1 -200 X", 502},
        {"HTTP/1.1 + X", 502},
        {"HTTP/1.1 20x X", 502},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status_line);
        // A header line follows the status line so that the parser must find where the first line
        // ends.
        EXPECT_EQ(parse_reply_head(c.status_line + "\r\nContent-Type: x").status, c.status);
    }
}

TEST(ParseReplyHead, HeaderLines) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string head;
        Headers headers;
    };
    // A header line needs a colon followed by a space: "NoSpace:x" and a line without a colon are
    // dropped. The first such pair splits, so "X: a: b" gives the value "a: b". Repeated names are
    // kept in order, trailing spaces stay in the value, and an empty name or value is still
    // reported.
    const Case cases[] = {
        {"HTTP/1.1 500 Internal Server Error", {}},
        {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nETag: \"a\"",
         {{"Content-Type", "image/png"}, {"ETag", "\"a\""}}},
        {"HTTP/1.1 200 OK\nA: 1\nB: 2", {{"A", "1"}, {"B", "2"}}},  // LF-only lines
        {"HTTP/1.1 200 OK\r\nNoSpace:x\r\nTrailing: kept \r\nNo colon here", {{"Trailing", "kept "}}},
        {"HTTP/1.1 200 OK\r\nX: a: b\r\nX: second", {{"X", "a: b"}, {"X", "second"}}},
        {"HTTP/1.1 200 OK\r\n: empty name\r\nEmpty: ", {{"", "empty name"}, {"Empty", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(parse_reply_head(c.head).headers, c.headers);
    }
}

}  // namespace
