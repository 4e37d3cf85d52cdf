// The byte rules below every layer: UTF-8 checking and repair, percent-decoding,
// numbers and the two kinds of header text.
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, RejectsMalformedSequences) {
    using vorn::text::is_valid_utf8;
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("\xE2\x82\xAC"));       // euro sign
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));   // emoji
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // truncated
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

TEST(ParseU64, AcceptsOnlyPlainDecimal) {
    using vorn::text::parse_u64;
    EXPECT_EQ(parse_u64("0"), 0u);
    EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615ull);
    EXPECT_FALSE(parse_u64("18446744073709551616"));
    EXPECT_FALSE(parse_u64(""));
    EXPECT_FALSE(parse_u64("+1"));
    EXPECT_FALSE(parse_u64("1 "));
    EXPECT_FALSE(parse_u64("0x1"));
}

TEST(LossyUtf8, ReplacesEachMaximalIllFormedPart) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", kFffd},
        {"a\xFF\xFE"
         "b",
         "a" + kFffd + kFffd + "b"},
        {"\xE2\x82", kFffd},                                  // truncated at the end: one replacement
        {"\xE2\x82z", kFffd + "z"},                           // the byte that breaks a sequence is kept
        {"\xC0\xAF", kFffd + kFffd},                          // overlong lead bytes are never valid
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogates
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
        {"\xF0\x9F\x98", kFffd},
        {"\x80\r\n", kFffd + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(vorn::text::lossy_utf8(c.input), c.expected);
    }
}

TEST(PercentDecode, DecodesWellFormedEscapesOnly) {
    using vorn::text::percent_decode;
    EXPECT_EQ(percent_decode("a%2Fb%41"), "a/bA");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");  // malformed and cut-off escapes stay
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

TEST(HeaderText, TwoRulesForTwoDirections) {
    struct Case {
        std::string value;
        bool acceptable;   // may go into a head the service writes
        bool field_value;  // may be relayed from a backend reply
    };
    const Case cases[] = {
        {"plain\ttext", true, true},
        {"Zo\xC3\xAB", false, true},
        {"a\r\nX-Evil: 1", false, false},
        {"del\x7F", false, false},
        {"", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        EXPECT_EQ(vorn::text::is_acceptable_header_text(c.value), c.acceptable);
        EXPECT_EQ(vorn::text::is_field_value_text(c.value), c.field_value);
    }
}

// Outside text in a log line stays on that line and within its length.
TEST(LogValue, EscapesControlBytesAndCapsTheLength) {
    struct Case {
        std::string value;
        std::size_t max_bytes;
        std::string logged;
    };
    const Case cases[] = {
        {"plain text", 200, "plain text"},
        {"x\nINFO forged line", 200, "x\\nINFO forged line"},
        {"a\rb\tc\x01"
         "d\x7F\\",
         200, "a\\rb\\tc\\x01d\\x7f\\\\"},
        {std::string("nul\0", 4), 200, "nul\\x00"},
        {"Zo\xC3\xAB", 200, "Zo\xC3\xAB"},
        {"bad \xFF", 200, "bad \\xff"},
        {"abcdef", 3, "abc...(+3 bytes)"},
        {"a\xC3\xAB", 2, "a...(+2 bytes)"},  // never cut inside a character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        EXPECT_EQ(vorn::text::log_value(c.value, c.max_bytes), c.logged);
    }
    EXPECT_EQ(vorn::text::log_value(std::string(10000, 'a')).size(), 200 + std::string("...(+9800 bytes)").size());
}

}  // namespace
