// Reading envelopes and writing SeqEvents, as tables of wire texts.
#include "events/events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorn::events::decode_envelope;
using vorn::events::encode_seq_event;
using vorn::events::SeqEvent;

// One row: a frame, the recipients that decoding it must give, and the text its event must be
// written as. `recipients` holds what comes out, not what the frame lists: ascending and without
// repeats, so [9,4,9,4,4] in a frame is {4, 9} here.
struct Accepted {
    const char* name;
    // The whole text as received. Rows that test the envelope's own shape, such as the array form,
    // spell it out; the others build it with env().
    std::string frame;
    std::vector<std::uint64_t> recipients;
    // Compared byte for byte, so member order, spacing and number format all count.
    std::string written;  // the event written as seq 12
};

// Holds no state; it ties the row type to the test below and to the table that instantiates it.
class AcceptedEnvelope : public testing::TestWithParam<Accepted> {};

// Takes each row there and back: decode_envelope reads the frame, encode_event_body writes the
// event, and to_text puts the seq in front. Since the result is compared as text, a change of
// field order or number format fails here even when the JSON still means the same.
TEST_P(AcceptedEnvelope, DecodesAndWritesTheExactText) {
    const auto& c = GetParam();
    auto result = decode_envelope(c.frame);
    // This has to be an ASSERT: the lines below dereference `result.envelope`, so a failed decode
    // must end the test here, with the decoder's error as the message.
    ASSERT_TRUE(result.envelope) << result.error;
    EXPECT_EQ(result.envelope->recipients, c.recipients);
    // The body is encoded without a seq, and 12 joins it only in to_text. The members in
    // `passed_through` are handed over beside the event; without them the rows with extra members
    // would lose those in the written text.
    EXPECT_EQ(vorn::events::to_text({12, std::make_shared<const std::string>(vorn::events::encode_event_body(
                                             result.envelope->event, result.envelope->passed_through))}),
              c.written);
}

// Builds the object form of an envelope by plain concatenation, with no check or escaping. That
// lets the rejected rows put malformed pieces in either place: env("[1]") gives
// {"recipients":[1],"event":[1]}, whose event is not an object.
std::string env(const std::string& event, const std::string& recipients = "[1]") {
    return R"({"recipients":)" + recipients + R"(,"event":)" + event + "}";
}

// Declared fields are written in a set order, whatever order they arrived in. Absent optionals
// differ by field: last_seen and last_read_msg become null, while status_text, absent or null, is
// left out. Opaque values keep their array order but have object members sorted by bytes: "B"
// (0x42) comes before "b" (0x62), and "é", whose first byte is 0xC3, after "z" (0x7A). Opaque
// numbers with a fraction or exponent stay floating point, so 1e2 becomes 100.0, while
// 18446744073709551615 stays an integer. Row names become test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, AcceptedEnvelope,
    testing::Values(
        Accepted{"typing_stop",
                 env(R"({"type":"typing.stop","channel_id":5,"user_id":7})"),
                 {1},
                 R"({"seq":12,"type":"typing.stop","channel_id":5,"user_id":7})"},
        Accepted{"type_last_fields_reordered",
                 env(R"({"user_id":7,"channel_id":5,"type":"typing.stop"})"),
                 {1},
                 R"({"seq":12,"type":"typing.stop","channel_id":5,"user_id":7})"},
        Accepted{"event_before_recipients_and_unknown_members",
                 R"( {"x":{"deep":[1,{"y":null}]},"event":{"type":"huddle.ended","room_id":0},"recipients":[4,4]} )",
                 {4},
                 R"({"seq":12,"type":"huddle.ended","room_id":0})"},
        Accepted{"recipients_once_each_ascending",
                 env(R"({"type":"huddle.ended","room_id":0})", "[9,4,9,4,4]"),
                 {4, 9},
                 R"({"seq":12,"type":"huddle.ended","room_id":0})"},
        Accepted{"array_form",
                 R"([[9,18446744073709551615],{"type":"channel.removed","channel_id":3}])",
                 {9, 18446744073709551615ull},
                 R"({"seq":12,"type":"channel.removed","channel_id":3})"},
        // Members the kind does not declare follow its fields, by name; "seq" stays ours.
        Accepted{"extra_members_passed_through",
                 env(R"({"z":{"b":1,"a":[true]},"channel_id":3,"type":"channel.removed","extra":1,"seq":99})"),
                 {1},
                 R"({"seq":12,"type":"channel.removed","channel_id":3,"extra":1,"z":{"a":[true],"b":1}})"},
        Accepted{"other_kinds_fields_passed_through",
                 env(R"({"type":"huddle.ended","room_id":2,"user_id":"x"})"),
                 {1},
                 R"({"seq":12,"type":"huddle.ended","room_id":2,"user_id":"x"})"},
        Accepted{"a_new_field_of_typing_start",
                 env(R"({"type":"typing.start","channel_id":5,"user_id":7,"user_name":"A","thread_id":40})"),
                 {1},
                 R"({"seq":12,"type":"typing.start","channel_id":5,"user_id":7,"user_name":"A","thread_id":40})"},
        Accepted{"no_recipients",
                 env(R"({"type":"huddle.ended","room_id":1})", "[]"),
                 {},
                 R"({"seq":12,"type":"huddle.ended","room_id":1})"},
        Accepted{"presence_without_optionals",
                 env(R"({"type":"presence.update","user_id":3,"status":"online"})"),
                 {1},
                 R"({"seq":12,"type":"presence.update","user_id":3,"status":"online","last_seen":null})"},
        Accepted{
            "presence_with_status_text",
            env(R"({"type":"presence.update","user_id":3,"status":"online","last_seen":null,"status_text":"away"})"),
            {1},
            R"({"seq":12,"type":"presence.update","user_id":3,"status":"online","last_seen":null,"status_text":"away"})"},
        Accepted{"presence_null_status_text",
                 env(R"({"type":"presence.update","user_id":3,"status":"x","last_seen":"t","status_text":null})"),
                 {1},
                 R"({"seq":12,"type":"presence.update","user_id":3,"status":"x","last_seen":"t"})"},
        Accepted{"read_without_last_read",
                 env(R"({"type":"read.updated","user_id":1,"channel_id":2})"),
                 {1},
                 R"({"seq":12,"type":"read.updated","user_id":1,"channel_id":2,"last_read_msg":null})"},
        Accepted{"read_with_last_read",
                 env(R"({"type":"read.updated","user_id":1,"channel_id":2,"last_read_msg":9})"),
                 {1},
                 R"({"seq":12,"type":"read.updated","user_id":1,"channel_id":2,"last_read_msg":9})"},
        Accepted{"viewing_null_channel",
                 env(R"({"type":"presence.viewing_channel","user_id":1,"channel_id":null})"),
                 {1},
                 R"({"seq":12,"type":"presence.viewing_channel","user_id":1,"channel_id":null})"},
        Accepted{"canvas_saved",
                 env(R"({"type":"canvas.updated","canvas":{"version":3,"id":7,"updated_by_name":"bob"}})"),
                 {1},
                 R"({"seq":12,"type":"canvas.updated","canvas":{"id":7,"updated_by_name":"bob","version":3}})"},
        Accepted{"message_members_sorted",
                 env(R"({"type":"message.created","message":{"b":1,"a":2}})"),
                 {1},
                 R"({"seq":12,"type":"message.created","message":{"a":2,"b":1}})"},
        Accepted{
            "opaque_nested_sorted_by_bytes",
            env(R"({"type":"channel.added","channel":{"z":[{"b":true,"B":false}],"é":1,"a":{"d":null,"c":"x"}}})"),
            {1},
            R"({"seq":12,"type":"channel.added","channel":{"a":{"c":"x","d":null},"z":[{"B":false,"b":true}],"é":1}})"},
        Accepted{
            "opaque_numbers",
            env(R"({"type":"mention.created","mention":[1.50,-3,1.0,1e2,0.1,-0.0,18446744073709551615,2.5e-8,1E300]})"),
            {1},
            R"({"seq":12,"type":"mention.created","mention":[1.5,-3,1.0,100.0,0.1,-0.0,18446744073709551615,2.5e-08,1e+300]})"},
        Accepted{"opaque_null_is_a_value",
                 env(R"({"type":"message.updated","message":null})"),
                 {1},
                 R"({"seq":12,"type":"message.updated","message":null})"},
        Accepted{
            "string_escapes_and_utf8",
            env(R"({"type":"typing.start","channel_id":1,"user_id":2,"user_name":"a\"b\\c\n\u0001\u00e9\ud83d\ude00/"})"),
            {1},
            "{\"seq\":12,\"type\":\"typing.start\",\"channel_id\":1,\"user_id\":2,\"user_name\":"
            "\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\xf0\x9f\x98\x80/\"}"},
        Accepted{"reacted",
                 env(R"({"type":"message.reacted","message_id":1,"channel_id":2,"reactions":[]})"),
                 {1},
                 R"({"seq":12,"type":"message.reacted","message_id":1,"channel_id":2,"reactions":[]})"},
        Accepted{"pin",
                 env(R"({"type":"message.pin_updated","pinned":true,"message_id":1,"channel_id":2})"),
                 {1},
                 R"({"seq":12,"type":"message.pin_updated","message_id":1,"channel_id":2,"pinned":true})"},
        Accepted{"deleted",
                 env(R"({"type":"message.deleted","message_id":1,"channel_id":2})"),
                 {1},
                 R"({"seq":12,"type":"message.deleted","message_id":1,"channel_id":2})"},
        Accepted{"huddle_started",
                 env(R"({"type":"huddle.started_or_joined","room":{"id":1}})"),
                 {1},
                 R"({"seq":12,"type":"huddle.started_or_joined","room":{"id":1}})"},
        Accepted{"huddle_left",
                 env(R"({"type":"huddle.participant_left","room_id":1,"user_id":2})"),
                 {1},
                 R"({"seq":12,"type":"huddle.participant_left","room_id":1,"user_id":2})"},
        Accepted{"channel_updated",
                 env(R"({"type":"channel.updated","channel":{}})"),
                 {1},
                 R"({"seq":12,"type":"channel.updated","channel":{}})"},
        Accepted{"member_left",
                 env(R"({"type":"channel.member_left","channel_id":1,"user_id":2})"),
                 {1},
                 R"({"seq":12,"type":"channel.member_left","channel_id":1,"user_id":2})"},
        Accepted{"archived",
                 env(R"({"type":"channel.archived","channel_id":1,"archived_at":"2024-01-01"})"),
                 {1},
                 R"({"seq":12,"type":"channel.archived","channel_id":1,"archived_at":"2024-01-01"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// One frame that must not decode. A row that leaves out the last value expects that nobody is
// named as having missed an event.
struct Rejected {
    const char* name;
    std::string frame;
    // The recipients could still be read: user 1 is to be told of the drop.
    bool for_user_1 = false;
};

// A second fixture is needed because a parameterized suite has a single row type.
class RejectedEnvelope : public testing::TestWithParam<Rejected> {};

// Asks for more than a failed decode: there must be some error text, whose wording is left open,
// and `dropped_for` must be set or unset as the row says.
TEST_P(RejectedEnvelope, IsRejectedWithADescription) {
    auto result = decode_envelope(GetParam().frame);
    EXPECT_FALSE(result.envelope);
    EXPECT_FALSE(result.error.empty());
    // Equality with {1} also requires the list to be present. In the other branch it must be
    // absent altogether, which tells "recipients unknown" apart from a list that was read.
    if (GetParam().for_user_1)
        EXPECT_EQ(result.dropped_for, (std::vector<std::uint64_t>{1}));
    else
        EXPECT_FALSE(result.dropped_for);
}

// An event that is valid by itself, so a row built on it can fail only through its envelope, its
// recipients or what is added to it. The invalid_utf8 row cuts off the last "}" to append one more
// member.
const std::string kStop = R"({"type":"typing.stop","channel_id":5,"user_id":7})";

// The rows marked true are well-formed envelopes with good recipients, where only the event is
// missing or wrong. Broken JSON, invalid UTF-8, a number too large for a double (1e400) or a
// repeated envelope member leaves nobody to tell, even where [1] came first in the text. Ids are
// held to a stricter rule than opaque numbers: 7.0 and 1e2 are whole, yet refused as a user_id.
// The recipient 18446744073709551616 is 2^64, one more than 64 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, RejectedEnvelope,
    testing::Values(
        Rejected{"empty", ""}, Rejected{"whitespace", "  "}, Rejected{"not_json", "hello"},
        Rejected{"truncated", R"({"recipients":[1],"event":)"}, Rejected{"trailing_value", env(kStop) + " {}"},
        Rejected{"missing_recipients", R"({"event":)" + kStop + "}"},
        Rejected{"missing_event", R"({"recipients":[1]})", true},
        Rejected{"event_twice", R"({"recipients":[1],"event":)" + kStop + R"(,"event":)" + kStop + "}"},
        Rejected{"recipients_twice", R"({"recipients":[1],"recipients":[2],"event":)" + kStop + "}"},
        Rejected{"array_of_one", "[[1]]"}, Rejected{"array_of_three", "[[1]," + kStop + ",1]"}, Rejected{"scalar", "7"},
        Rejected{"recipients_not_array", env(kStop, "7")}, Rejected{"negative_recipient", env(kStop, "[-1]")},
        Rejected{"string_recipient", env(kStop, R"(["1"])")},
        Rejected{"recipient_too_large", env(kStop, "[18446744073709551616]")},
        Rejected{"event_not_object", env("[1]"), true},
        Rejected{"unknown_type", env(R"({"type":"message.exploded","message":{}})"), true},
        Rejected{"type_not_string", env(R"({"type":5,"channel_id":1})"), true},
        Rejected{"missing_type", env(R"({"channel_id":1})"), true},
        Rejected{"type_twice", env(R"({"type":"channel.removed","type":"channel.removed","channel_id":1})"), true},
        Rejected{"field_twice", env(R"({"type":"channel.removed","channel_id":1,"channel_id":1})"), true},
        Rejected{"missing_field", env(R"({"type":"typing.stop","channel_id":5})"), true},
        Rejected{"missing_opaque", env(R"({"type":"message.created"})"), true},
        Rejected{"id_negative", env(R"({"type":"typing.stop","channel_id":5,"user_id":-1})"), true},
        Rejected{"id_fraction", env(R"({"type":"typing.stop","channel_id":5,"user_id":1.5})"), true},
        Rejected{"id_whole_fraction", env(R"({"type":"typing.stop","channel_id":5,"user_id":7.0})"), true},
        Rejected{"id_exponent", env(R"({"type":"typing.stop","channel_id":5,"user_id":1e2})"), true},
        Rejected{"id_string", env(R"({"type":"typing.stop","channel_id":5,"user_id":"7"})"), true},
        Rejected{"optional_id_wrong_type",
                 env(R"({"type":"read.updated","user_id":1,"channel_id":2,"last_read_msg":"x"})"), true},
        Rejected{"text_not_string", env(R"({"type":"channel.archived","channel_id":1,"archived_at":5})"), true},
        Rejected{"flag_not_bool", env(R"({"type":"message.pin_updated","message_id":1,"channel_id":2,"pinned":1})"),
                 true},
        Rejected{"required_text_null", env(R"({"type":"presence.update","user_id":3,"status":null})"), true},
        Rejected{"ill_formed_unknown_member", R"({"recipients":[1],"x":[1,],"event":)" + kStop + "}"},
        Rejected{"invalid_utf8", env(kStop.substr(0, kStop.size() - 1) + ",\"z\":\"\xff\"}")},
        Rejected{"number_out_of_range", env(R"({"type":"message.created","message":1e400})")}),
    [](const auto& info) { return std::string(info.param.name); });

// Changes the original after copying and then writes the copy. If the two shared their nested
// JSON, the copy would show 2 in place of [1].
TEST(EventCopy, IsDeepAndIndependent) {
    auto decoded = decode_envelope(env(R"({"type":"message.created","message":{"a":[1]}})"));
    ASSERT_TRUE(decoded.envelope);
    // The copy has to be taken before the change below; taken after it, it would hold the 2 as
    // well.
    SeqEvent copy{1, decoded.envelope->event};
    // std::get returns a reference into the decoded event, so this changes the original in place.
    // It would throw if the event held another kind than MessageCreated.
    std::get<vorn::events::MessageCreated>(decoded.envelope->event).message.as_object()["a"] = 2;
    EXPECT_EQ(encode_seq_event(copy), R"({"seq":1,"type":"message.created","message":{"a":[1]}})");
}

// 2^64-1 has 20 digits, the most a 64-bit seq can need, so this is the longest prefix there is: 7
// characters before the number, 20 digits and a comma, 28 in all. The text ends at the comma,
// ready for the event's first member.
TEST(SeqPrefix, HoldsTheLargestNumber) {
    EXPECT_EQ(vorn::events::SeqPrefix(18446744073709551615ull).view(), R"({"seq":18446744073709551615,)");
}

}  // namespace
