// Strict reading of the backend's envelopes.
#include "events/events.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vorn::events {

namespace json = boost::json;

namespace {

// Deep enough for any message the backend writes, shallow enough for the
// recursive writer.
constexpr std::size_t kMaxDepth = 128;

// Builds the parsed value as boost::json::parser does, and also records the
// member names of the envelope and of its event: a finished json::object
// keeps only the last of duplicate names, yet a duplicate is an error there.
class EnvelopeHandler {
public:
    // basic_parser requires these limits of its handler and fails the parse beyond them; the
    // containers' own maxima add no stricter rule.
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    // Finished values wait here until their container closes: push_object(n) and push_array(n)
    // replace the last n members or elements by one value.
    json::value_stack stack;
    std::vector<std::string> event_keys;  // member names of the event object, in order
    std::string error;                    // set when a callback rejects the input

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }

    bool on_object_begin(json::error_code&) {
        begin_value(true);
        ++depth_;
        return true;
    }
    bool on_object_end(std::size_t n, json::error_code&) {
        // Tested before the decrement, so only the event object itself matches; objects nested in
        // it close at depth 3 or more. If the flag stayed set, the names in a later sibling object
        // would be recorded as the event's.
        if (depth_ == 2 && in_event_) in_event_ = false;
        --depth_;
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(json::error_code&) {
        begin_value(false);
        if (depth_ == 0) top_is_array_ = true;
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t n, json::error_code&) {
        --depth_;
        stack.push_array(n);
        return true;
    }
    // The parser may deliver a name in pieces, the last one through on_key(). The stack joins them
    // for the value being built, and key_ joins them again for the duplicate checks.
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        if (records_keys()) key_.append(s.data(), s.size());
        stack.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
        if (records_keys()) {
            key_.append(s.data(), s.size());
            if (!note_key(ec)) return false;
            key_.clear();
        }
        stack.push_key(s);
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&) {
        // Called for the last piece only, so that a string delivered in pieces counts as one
        // element of the array form.
        begin_value(false);
        stack.push_string(s);
        return true;
    }
    bool on_number_part(json::string_view s, json::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
        // An integer needs no second reading, but pieces collected by on_number_part() must go, or
        // they would be put before the text of the next number.
        number_.clear();
        begin_value(false);
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
        number_.clear();
        begin_value(false);
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, json::string_view s, json::error_code& ec) {
        // Boost.JSON's own conversion can miss the nearest double by a unit in
        // the last place; the number's text is read again, correctly rounded,
        // so that what is written back is what the backend wrote.
        number_.append(s.data(), s.size());
        // If the text cannot be converted this way, for example because it is out of range, the
        // parser's own value stays and the finite check below decides.
        double exact = 0;
        const auto [end, error] = std::from_chars(number_.data(), number_.data() + number_.size(), exact);
        if (error == std::errc() && end == number_.data() + number_.size()) d = exact;
        number_.clear();
        // A number that has no finite value could not be written back as JSON.
        if (!std::isfinite(d)) return fail(ec, "number out of range");
        begin_value(false);
        stack.push_double(d);
        return true;
    }
    bool on_bool(bool b, json::error_code&) {
        begin_value(false);
        stack.push_bool(b);
        return true;
    }
    bool on_null(json::error_code&) {
        begin_value(false);
        stack.push_null();
        return true;
    }
    // basic_parser needs both members to exist. decode_envelope() leaves comments disallowed in
    // its options, so a comment in the input is a syntax error.
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

private:
    std::size_t depth_ = 0;         // open objects and arrays
    bool top_is_array_ = false;     // the two-element array form
    std::size_t top_elements_ = 0;  // elements begun in the top-level array
    std::string key_;               // name being read, when it is recorded
    std::string number_;            // text of the number being read
    std::string top_key_;           // name of the top-level member being read
    bool seen_recipients_ = false;
    bool seen_event_ = false;
    bool in_event_ = false;  // inside the event object (at depth 2)

    // Depth 1 holds the envelope's names, and depth 2 counts only inside the event. Names nested
    // deeper are not checked: there the last duplicate silently wins.
    bool records_keys() const { return (depth_ == 1 && !top_is_array_) || (depth_ == 2 && in_event_); }

    // Called as every value starts, before depth_ counts it.
    void begin_value(bool is_object) {
        if (depth_ != 1) return;
        // The counter must advance exactly once per top-level element. In [[7,8],{...}] the inner
        // array makes it 1, the numbers 7 and 8 start at depth 2 and return above, and the object
        // makes it 2: the event.
        const bool is_event = top_is_array_ ? ++top_elements_ == 2 : top_key_ == "event";
        if (is_event && is_object) in_event_ = true;
    }

    bool note_key(json::error_code& ec) {
        // Names in the event are only collected here and judged after the parse, when the
        // recipients are known; a failure at this point would lose them.
        if (depth_ == 2) {
            event_keys.push_back(key_);
            return true;
        }
        top_key_ = key_;
        // The exchange runs only when the name matches: the first occurrence sets the flag and
        // passes, the second fails.
        if (key_ == "recipients" && std::exchange(seen_recipients_, true))
            return fail(ec, "duplicate field `recipients`");
        if (key_ == "event" && std::exchange(seen_event_, true)) return fail(ec, "duplicate field `event`");
        return true;
    }

    bool fail(json::error_code& ec, std::string text) {
        error = std::move(text);
        ec = json::error::syntax;  // any code: `error` carries the description
        return false;
    }
};

// The parser delivers 5 as a signed integer and 2^63 as an unsigned one, so both kinds are
// accepted. Negative numbers and doubles, 5.0 included, give nothing.
std::optional<std::uint64_t> as_id(const json::value& v) {
    if (v.is_uint64()) return v.get_uint64();
    if (v.is_int64() && v.get_int64() >= 0) return static_cast<std::uint64_t>(v.get_int64());
    return std::nullopt;
}

// Takes one kind's fields out of the parsed event object.
class FieldReader {
public:
    // Holds references only, so all three must outlive the reader. `error` must arrive empty,
    // since any text in it counts as a failure already met.
    FieldReader(json::object& object, const std::vector<std::string>& keys, std::string& error)
        : object_(object), keys_(keys), error_(error) {}

    bool ok() const { return error_.empty(); }

    // The type of the kind's field picks the overload: a plain field must be present, while a
    // std::optional one may be absent or null. The last parameter is accepted and ignored.
    void operator()(std::string_view name, std::uint64_t& field, bool = false) {
        if (auto* v = required(name)) take_id(name, *v, field);
    }
    void operator()(std::string_view name, std::optional<std::uint64_t>& field, bool = false) {
        // The field is filled before its type is checked; after a mismatch it holds a default
        // value, but ok() is then false and read_kind() discards the whole kind.
        if (auto* v = optional(name)) take_id(name, *v, field.emplace());
    }
    void operator()(std::string_view name, std::string& field, bool = false) {
        if (auto* v = required(name)) take_text(name, *v, field);
    }
    void operator()(std::string_view name, std::optional<std::string>& field, bool = false) {
        if (auto* v = optional(name)) take_text(name, *v, field.emplace());
    }
    void operator()(std::string_view name, bool& field, bool = false) {
        auto* v = required(name);
        if (!v) return;
        if (!v->is_bool()) return fail(name, "a boolean");
        field = v->get_bool();
    }
    void operator()(std::string_view name, json::value& field, bool = false) {
        // Takes any JSON value, null included. Only the value is moved out; the member's name
        // stays in the object until read_kind() erases it.
        if (auto* v = required(name)) field = std::move(*v);
    }

private:
    json::object& object_;
    const std::vector<std::string>& keys_;
    std::string& error_;

    json::value* find(std::string_view name) {
        // The first error sticks: later fields find nothing and leave its text unchanged.
        if (!ok()) return nullptr;
        if (std::count(keys_.begin(), keys_.end(), name) > 1) {
            error_ = "duplicate field `" + std::string(name) + "`";
            return nullptr;
        }
        return object_.if_contains(name);
    }
    json::value* required(std::string_view name) {
        auto* v = find(name);
        if (!v && ok()) error_ = "missing field `" + std::string(name) + "`";
        return v;
    }
    json::value* optional(std::string_view name) {
        auto* v = find(name);
        // Null counts as absent here, whereas a required field passes it on to its type check.
        return v && !v->is_null() ? v : nullptr;
    }
    void take_id(std::string_view name, const json::value& v, std::uint64_t& field) {
        if (auto id = as_id(v))
            field = *id;
        else
            fail(name, "an unsigned 64-bit integer");
    }
    void take_text(std::string_view name, json::value& v, std::string& field) {
        if (!v.is_string()) return fail(name, "a string");
        field.assign(v.get_string().data(), v.get_string().size());
    }
    void fail(std::string_view name, std::string_view expected) {
        error_ = "invalid value for `" + std::string(name) + "`: expected " + std::string(expected);
    }
};

// Tries the alternatives of UserEvent one after another by recursion at compile time; stepping
// past the last one means that no kind has this type. `object` is changed only on success, when
// the declared fields leave it.
template <std::size_t I = 0>
std::optional<UserEvent> read_kind(std::string_view type, json::object& object, const std::vector<std::string>& keys,
                                   std::string& error) {
    if constexpr (I == std::variant_size_v<UserEvent>) {
        error = "unknown event type `" + std::string(type) + "`";
        return std::nullopt;
    } else {
        using Kind = std::variant_alternative_t<I, UserEvent>;
        if (type != Kind::type) return read_kind<I + 1>(type, object, keys, error);
        Kind kind;
        FieldReader reader(object, keys, error);
        Kind::fields(kind, reader);
        if (!reader.ok()) return std::nullopt;
        // Walks the same field list again, now to erase. `type` may view text stored inside
        // `object`, and erasing can move members, so it must not be read from here on.
        Kind::fields(kind, [&object](std::string_view name, auto&&...) { object.erase(name); });
        return UserEvent(std::in_place_index<I>, std::move(kind));
    }
}

// Reads the event; what its kind does not declare is left in `value`.
std::optional<UserEvent> read_event(json::value& value, const std::vector<std::string>& keys, std::string& error) {
    auto* object = value.if_object();
    if (!object) {
        error = "`event` is not an object";
        return std::nullopt;
    }
    // The object has kept only the last `type`, so a duplicate shows up in the recorded names
    // alone.
    if (std::count(keys.begin(), keys.end(), "type") > 1) {
        error = "duplicate field `type`";
        return std::nullopt;
    }
    auto* type = object->if_contains("type");
    if (!type) {
        error = "missing field `type`";
        return std::nullopt;
    }
    if (!type->is_string()) {
        error = "invalid value for `type`: expected a string";
        return std::nullopt;
    }
    const std::string_view type_text(type->get_string().data(), type->get_string().size());
    return read_kind(type_text, *object, keys, error);
}

// All or nothing: one bad id rejects the list, since a partial one would hide that somebody missed
// the event. An empty array is accepted.
std::optional<std::vector<std::uint64_t>> read_recipients(const json::value& value, std::string& error) {
    auto* array = value.if_array();
    if (!array) {
        error = "`recipients` is not an array";
        return std::nullopt;
    }
    std::vector<std::uint64_t> ids;
    ids.reserve(array->size());
    for (const auto& item : *array) {
        auto id = as_id(item);
        if (!id) {
            error = "invalid recipient: expected an unsigned 64-bit integer";
            return std::nullopt;
        }
        ids.push_back(*id);
    }
    // A user named twice gets the event once.
    std::sort(ids.begin(), ids.end());
    // unique() drops only equal neighbours, hence the sort: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// For failures that leave the recipients unknown; handle_frame() then tells every open session.
DecodeResult rejected(std::string error) { return {std::nullopt, std::move(error), std::nullopt}; }

}  // namespace

// Parses the whole frame, then reads the recipients before the event, so that a failure in the
// event can still say whom it was meant for.
DecodeResult decode_envelope(std::string_view frame) {
    json::parse_options options;
    options.max_depth = kMaxDepth;
    json::basic_parser<EnvelopeHandler> parser(options);
    auto& handler = parser.handler();
    handler.stack.reset();

    json::error_code ec;
    // The false says that no more input follows, so a document cut short is an error and not a
    // pause.
    const auto consumed = parser.write_some(false, frame.data(), frame.size(), ec);
    // Comes before `ec`, because fail() sets a generic syntax code as well, whose message would
    // hide the real reason.
    if (!handler.error.empty()) return rejected(std::move(handler.error));
    if (ec) return rejected(ec.message());
    if (consumed < frame.size()) return rejected("trailing characters after the envelope");
    json::value root = handler.stack.release();

    json::value* recipients = nullptr;
    json::value* event = nullptr;
    if (auto* object = root.if_object()) {
        recipients = object->if_contains("recipients");
        // A missing event is not rejected yet: the recipients are read first and returned with
        // that error.
        event = object->if_contains("event");
        if (!recipients) return rejected("missing field `recipients`");
    } else if (auto* array = root.if_array()) {
        if (array->size() != 2) return rejected("an envelope array must hold exactly recipients and event");
        // The same order that begin_value() relies on when it takes the second element for the
        // event.
        recipients = &(*array)[0];
        event = &(*array)[1];
    } else {
        return rejected("an envelope must be an object or a two-element array");
    }

    std::string error;
    auto ids = read_recipients(*recipients, error);
    if (!ids) return rejected(std::move(error));
    if (!event) return {std::nullopt, "missing field `event`", std::move(ids)};
    auto user_event = read_event(*event, handler.event_keys, error);
    if (!user_event) return {std::nullopt, std::move(error), std::move(ids)};
    // read_event() succeeded, so this is an object, holding only what the kind did not declare.
    // The kind already carries `type`, and each session gives the event its own number, so `type`
    // and `seq` go too.
    auto& passed_through = event->get_object();
    passed_through.erase("type");
    passed_through.erase("seq");
    return {Envelope{std::move(*ids), std::move(*user_event), std::move(passed_through)}, {}, std::nullopt};
}

}  // namespace vorn::events
