/*
 * Checks that base64 encoding and decoding undo each other, padding included, and that a foreign
 * character is refused.
 */
#include "base64.hpp"

#include <gtest/gtest.h>

#include <vector>

TEST(Base64, RoundTrip) {
    // The explicit length 3 keeps the bytes after the leading zero byte.
    for (std::string s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
        auto enc = vb::base64_encode(s);
        auto dec = vb::base64_decode(enc);
        ASSERT_TRUE(dec);
        EXPECT_EQ(*dec, s);
    }
    EXPECT_EQ(vb::base64_encode("hello"), "aGVsbG8=");
    EXPECT_FALSE(vb::base64_decode("a$b="));
}
