// The closing handshake: which codes a peer may send, how a browser's close
// frame is answered, and the bytes of the server's close frame.
#include "live/close.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using vorn::live::answer_to_close;

// The code goes first, high byte before low, so 1000 (0x03E8) becomes 03 E8. The reason follows
// unchecked, which lets rows pass broken UTF-8.
std::string payload(std::uint16_t code, std::string reason = {}) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

TEST(WebSocketClose, SendableCodes) {
    for (int code : {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 3000, 4000, 4999})
        EXPECT_TRUE(vorn::live::is_sendable_close_code(static_cast<std::uint16_t>(code))) << code;
    // These sit just outside the accepted ranges or in the gaps between them.
    for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2000, 2999, 5000, 65535})
        EXPECT_FALSE(vorn::live::is_sendable_close_code(static_cast<std::uint16_t>(code))) << code;
}

// A sendable code is echoed and its reason dropped. No payload gets an answer without a code; one
// byte is too short for a code and gives 1002; a reason that is not UTF-8 gives 1007.
TEST(WebSocketClose, AnswerToABrowsersClose) {
    struct Case {
        const char* name;
        std::string payload;
        std::optional<std::uint16_t> answer;
    };
    for (const auto& c : {Case{"no_code", "", std::nullopt}, Case{"normal", payload(1000), 1000},
                          Case{"going_away_with_reason", payload(1001, "tab closed"), 1001},
                          Case{"application_code", payload(4321, "\xc3\xa9"), 4321}, Case{"one_byte", "\x03", 1002},
                          Case{"reserved_1005", payload(1005), 1002}, Case{"reserved_1006", payload(1006), 1002},
                          Case{"below_1000", payload(999), 1002}, Case{"reason_not_utf8", payload(1000, "\xff"), 1007},
                          Case{"reason_cut_inside_a_character", payload(1000, "\xc3"), 1007}}) {
        EXPECT_EQ(answer_to_close(c.payload), c.answer) << c.name;
    }
}

TEST(WebSocketClose, FrameBytes) {
    // The lengths are passed explicitly because a frame may hold a zero byte, which would
    // otherwise end the string early.
    EXPECT_EQ(vorn::live::close_frame(1002), std::string("\x88\x02\x03\xea", 4));
    EXPECT_EQ(vorn::live::close_frame(std::nullopt), std::string("\x88\x00", 2));
    // The length byte 0x0c is 12: two bytes of code and ten of reason.
    EXPECT_EQ(vorn::live::close_frame(1001, "going away"), std::string("\x88\x0c\x03\xe9going away", 14));
}

}  // namespace
