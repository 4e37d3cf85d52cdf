// The compact JSON form of SeqEvents.
#include "events/events.hpp"

#include "base/json_text.hpp"

#include <algorithm>
#include <charconv>

namespace vorn::events {

namespace json = boost::json;

namespace {

// A 32-byte buffer is enough for a 64-bit integer: the largest unsigned one has 20 digits, so ec
// is not consulted.
template <class Number> void append_number(std::string& out, Number n) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

// Writes one kind's fields as ,"name":value in declared order.
struct FieldWriter {
    std::string& out;

    // The comma needs no first-field check because encode_event_body writes "type" before any
    // field. Names go out unescaped, so they must hold nothing that JSON escapes.
    void name(std::string_view field) {
        out += ",\"";
        out += field;
        out += "\":";
    }
    // The unnamed bool lets a kind pass the omit flag with any field; only the optional overload
    // below acts on it.
    void operator()(std::string_view field, std::uint64_t value, bool = false) {
        name(field);
        append_number(out, value);
    }
    void operator()(std::string_view field, const std::string& value, bool = false) {
        name(field);
        json_text::append_string(out, value);
    }
    void operator()(std::string_view field, bool value, bool = false) {
        name(field);
        out += value ? "true" : "false";
    }
    void operator()(std::string_view field, const json::value& value, bool = false) {
        name(field);
        json_text::append_sorted(out, value);
    }
    // A present value goes to the overload for its own type. An absent last_seen becomes null,
    // while an absent status_text, passed with kOmitWhenAbsent, adds nothing, not even a comma.
    template <class T>
    void operator()(std::string_view field, const std::optional<T>& value, bool omit_when_absent = false) {
        if (value) return (*this)(field, *value);
        if (omit_when_absent) return;
        name(field);
        out += "null";
    }
};

}  // namespace

// The result lacks its opening brace, so it is valid JSON only behind a SeqPrefix.
std::string encode_event_body(const UserEvent& event, const json::object& passed_through) {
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
    // Sorting pointers copies no JSON value and leaves the caller's object in its own order.
    std::vector<const json::key_value_pair*> members;
    members.reserve(passed_through.size());
    for (const auto& member : passed_through) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    for (const auto* member : members) {
        out += ',';
        json_text::append_string(out, std::string_view(member->key().data(), member->key().size()));
        out += ':';
        json_text::append_sorted(out, member->value());
    }
    out += '}';
    return out;
}

SeqPrefix::SeqPrefix(std::uint64_t seq) {
    constexpr std::string_view open = "{\"seq\":";
    std::copy(open.begin(), open.end(), data_);
    // One byte is held back for the comma. The opening takes 7 bytes, the number up to 20 and the
    // comma 1, so at most 28 of the 32 are used.
    auto [end, ec] = std::to_chars(data_ + open.size(), data_ + sizeof data_ - 1, seq);
    *end++ = ',';
    size_ = static_cast<std::size_t>(end - data_);
}

std::string to_text(const EncodedEvent& event) {
    const SeqPrefix prefix(event.seq);
    std::string text;
    text.reserve(prefix.view().size() + event.body->size());
    text += prefix.view();
    text += *event.body;
    return text;
}

// A SeqEvent carries no passed-through members, so the default empty object applies and the body
// ends after the kind's own fields.
std::string encode_seq_event(const SeqEvent& event) {
    return to_text({event.seq, std::make_shared<const std::string>(encode_event_body(event.event))});
}

}  // namespace vorn::events
