// Inputs that the fuzz targets in fuzz/ found breaking a property, kept as
// plain tests so that the suites guard them without a fuzzing build.
#include "events/events.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace {

using vorn::events::decode_envelope;
using vorn::events::encode_seq_event;
using vorn::events::SeqEvent;

// The shortest text of the double nearest to `number`, as a correct reader and writer give it.
std::string nearest_double_text(const std::string& number) {
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::string message_event(const std::string& number) {
    return R"({"type":"message.created","message":{"n":)" + number + "}}";
}

// Numbers in an event's opaque members come out as the nearest double, and
// what the socket sends reads back to the same text: Boost.JSON's own
// conversion misses by a unit in the last place for some long mantissas.
TEST(FuzzRegressions, EventNumbersKeepTheirNearestDouble) {
    const std::vector<std::string> numbers = {
        "1804674407370950014905147508744650750",  // found by fuzz_events
        "1.8046744073709502e+36",
        "0.1",
        "2.2250738585072011e-308",
        "9007199254740993.0",
        "123456789012345678901234567890e-10",
    };
    for (const auto& number : numbers) {
        const auto first = decode_envelope(R"({"recipients":[1],"event":)" + message_event(number) + "}");
        ASSERT_TRUE(first.envelope) << number << ": " << first.error;
        const std::string written = encode_seq_event(SeqEvent{1, first.envelope->event});
        std::string expected = nearest_double_text(number);
        if (expected.find_first_of(".e") == std::string::npos) expected += ".0";
        EXPECT_EQ(written, R"({"seq":1,"type":"message.created","message":{"n":)" + expected + "}}") << number;

        const auto again = decode_envelope(R"({"recipients":[1],"event":)" + written + "}");
        ASSERT_TRUE(again.envelope) << again.error;
        EXPECT_EQ(encode_seq_event(SeqEvent{1, again.envelope->event}), written) << number;
    }
}

}  // namespace
