/*
 * Serialises a Boost.JSON value by appending to a string the caller owns. append_sorted walks the
 * value recursively and hands scalars to the number and string writers; the string writer also
 * quotes member names. Nothing here clears the output, so text already in it stays in front.
 * sorted is the same walk into a fresh string.
 */
#include "base/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace vorn::json_text {

namespace json = boost::json;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 32 bytes hold any 64-bit integer (at most 20 characters, sign included), so the conversion
// cannot run out of room and ec goes unread.
template <class Number> void append_number(std::string& out, Number n) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

// to_chars picks the shorter of fixed and exponent form: 1.0 gives "1", which becomes "1.0" so
// that it still reads as a double, while 1e22 gives "1e+22" and stays.
void append_double(std::string& out, double d) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    out.append(buffer, end);
    if (std::none_of(buffer, end, [](char c) { return c == '.' || c == 'e'; })) out += ".0";
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be taken
        // for control bytes.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the run of plain bytes before this one, so unescaped text is copied in blocks;
        // the append after the loop writes the last run.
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

void append_sorted(std::string& out, const json::value& value) {
    switch (value.kind()) {
    case json::kind::null: out += "null"; break;
    case json::kind::bool_: out += value.get_bool() ? "true" : "false"; break;
    case json::kind::int64: append_number(out, value.get_int64()); break;
    case json::kind::uint64: append_number(out, value.get_uint64()); break;
    case json::kind::double_: append_double(out, value.get_double()); break;
    case json::kind::string: append_string(out, value.get_string()); break;
    case json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value.get_array()) {
            if (!std::exchange(first, false)) out += ',';
            append_sorted(out, item);
        }
        out += ']';
        break;
    }
    case json::kind::object: {
        const auto& object = value.get_object();
        // Sorts pointers, so no member is copied; they stay valid because the object is not
        // changed meanwhile.
        std::vector<const json::key_value_pair*> members;
        members.reserve(object.size());
        for (const auto& member : object) members.push_back(&member);
        // string_view compares through char_traits, i.e. as unsigned bytes.
        std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
        out += '{';
        bool first = true;
        for (auto* member : members) {
            if (!std::exchange(first, false)) out += ',';
            append_string(out, member->key());
            out += ':';
            append_sorted(out, member->value());
        }
        out += '}';
        break;
    }
    }
}

std::string sorted(const json::value& value) {
    std::string out;
    append_sorted(out, value);
    return out;
}

}  // namespace vorn::json_text
