// The compact JSON form of SeqEvents.
#include "events.hpp"

#include <algorithm>
#include <charconv>

namespace vorn::events {

namespace json = boost::json;

namespace {

template <class Number>
void append_number(std::string& out, Number n) {
    // Room for the longest 64-bit integers: 20 digits unsigned, or a minus sign and 19 digits
    // signed.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

// Shortest text that reads back to the same double; a whole number keeps a
// ".0" so that it reads back as a fraction-less double, not as an integer.
void append_double(std::string& out, double d) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    out.append(buffer, end);
    // 3.0 comes out of to_chars as "3" and becomes "3.0"; 0.5 and 1e+30 already show that they are
    // doubles and stay as they are.
    if (std::none_of(buffer, end, [](char c) { return c == '.' || c == 'e'; })) out += ".0";
}

// Opaque values: object members in ascending byte order of their names.
void append_value(std::string& out, const json::value& value) {
    // Arrays and objects call back into this function for their contents, so the sorting applies
    // at every level and the recursion goes as deep as the value is nested.
    switch (value.kind()) {
    case json::kind::null:
        out += "null";
        break;
    case json::kind::bool_:
        out += value.get_bool() ? "true" : "false";
        break;
    case json::kind::int64:
        append_number(out, value.get_int64());
        break;
    case json::kind::uint64:
        append_number(out, value.get_uint64());
        break;
    case json::kind::double_:
        append_double(out, value.get_double());
        break;
    case json::kind::string:
        append_json_string(out, value.get_string());
        break;
    case json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value.get_array()) {
            // The exchange yields true just once, so a comma goes before every item but the first
            // and an empty array gives [].
            if (!std::exchange(first, false)) out += ',';
            append_value(out, item);
        }
        out += ']';
        break;
    }
    case json::kind::object: {
        const auto& object = value.get_object();
        // The object is const and keeps its own order, so pointers to its members are sorted
        // instead. They stay valid because nothing changes the object meanwhile.
        std::vector<const json::key_value_pair*> members;
        members.reserve(object.size());
        for (const auto& member : object) members.push_back(&member);
        // string_view compares through char_traits, i.e. as unsigned bytes.
        std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
        out += '{';
        bool first = true;
        for (auto* member : members) {
            if (!std::exchange(first, false)) out += ',';
            append_json_string(out, member->key());
            out += ':';
            append_value(out, member->value());
        }
        out += '}';
        break;
    }
    }
}

// Writes one kind's fields as ,"name":value in declared order.
struct FieldWriter {
    std::string& out;

    // Each field brings its own leading comma, which is right only because "type" always comes
    // first in the body.
    void name(std::string_view field) {
        out += ",\"";
        out += field;
        out += "\":";
    }
    // The trailing bool is ignored here and in the other plain overloads; it lets a kind's fields
    // function pass the omit flag without knowing which overload it reaches.
    void operator()(std::string_view field, std::uint64_t value, bool = false) {
        name(field);
        append_number(out, value);
    }
    void operator()(std::string_view field, const std::string& value, bool = false) {
        name(field);
        append_json_string(out, value);
    }
    void operator()(std::string_view field, bool value, bool = false) {
        name(field);
        out += value ? "true" : "false";
    }
    void operator()(std::string_view field, const json::value& value, bool = false) {
        name(field);
        append_value(out, value);
    }
    // Unwraps a present value and calls the overload for T. For an absent one the flag decides
    // between null and no field at all: a ReadUpdated without last_read_msg still ends in
    // "last_read_msg":null.
    template <class T>
    void operator()(std::string_view field, const std::optional<T>& value, bool omit_when_absent = false) {
        if (value) return (*this)(field, *value);
        if (omit_when_absent) return;
        name(field);
        out += "null";
    }
};

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// Copies unescaped stretches in one go instead of byte by byte; plain_from marks where the pending
// stretch starts. For a"b, the quote at index 1 flushes a, writes \" and moves plain_from to 2,
// and the append after the loop adds b.
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and would be
        // taken for control characters. As unsigned they pass through, so UTF-8 text is kept
        // unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain_from, i - plain_from);
        plain_from = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    out.append(text.data() + plain_from, text.size() - plain_from);
    out += '"';
}

// Starts at "type" without the opening brace, which SeqPrefix supplies. No sequence number appears
// in it, so one body can serve every receiver of the event.
std::string encode_event_body(const UserEvent& event) {
    std::string out;
    out.reserve(128);
    std::visit(
        [&out](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            out += "\"type\":\"";
            out += Kind::type;
            out += '"';
            Kind::fields(kind, FieldWriter{out});
        },
        event);
    out += '}';
    return out;
}

SeqPrefix::SeqPrefix(std::uint64_t seq) {
    constexpr std::string_view open = "{\"seq\":";
    std::copy(open.begin(), open.end(), data_);
    // The end passed to to_chars leaves a byte free for the comma written next. For seq 42 the
    // buffer holds {"seq":42, and size_ is 10; there is no terminating zero, so view() relies on
    // size_.
    auto [end, ec] = std::to_chars(data_ + open.size(), data_ + sizeof data_ - 1, seq);
    *end++ = ',';
    size_ = static_cast<std::size_t>(end - data_);
}

// The body pointer must not be null. Both lengths are known beforehand, so the text is allocated
// at most once.
std::string to_text(const EncodedEvent& event) {
    const SeqPrefix prefix(event.seq);
    std::string text;
    text.reserve(prefix.view().size() + event.body->size());
    text += prefix.view();
    text += *event.body;
    return text;
}

std::string encode_seq_event(const SeqEvent& event) {
    return to_text({event.seq, std::make_shared<const std::string>(encode_event_body(event.event))});
}

}  // namespace vorn::events
