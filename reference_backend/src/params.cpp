/*
 * Checks the values of a call's params and turns them into the ids, counts and time texts that
 * methods work with. validate_params walks the method's spec and reads each value through
 * find_param, so an explicit null counts as absent; limit_param and time_param read ctx.params the
 * same way. Id checks end in as_id, to which as_id_or_text hands whatever is not a string. A time
 * passes from time_param to stored_time, which converts a field to a number only after the digit
 * checks have accepted it.
 */
#include "params.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace vb {

std::optional<std::int64_t> as_id(const json::value& v) {
    // A negative number fails here and is not a uint64 either, so it ends as nullopt, as does a
    // floating-point value such as 5.0.
    if (v.is_int64() && v.get_int64() >= 0) return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v.get_uint64());
    return std::nullopt;
}

std::optional<std::int64_t> as_id_or_text(const json::value& v) {
    if (!v.is_string()) return as_id(v);
    std::string_view s = v.get_string();
    // Eighteen digits reach at most 999999999999999999, which is below the int64 maximum, so stoll
    // cannot overflow. A sign or a space is refused, while "007" reads as 7.
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoll(std::string(s));
}

const json::value* find_param(const json::object& p, const char* name) {
    auto it = p.find(name);
    if (it == p.end() || it->value().is_null()) return nullptr;
    return &it->value();
}

// Params that the spec does not list are not looked at.
void validate_params(const MethodSpec& m, const json::object& params) {
    for (const auto& ps : m.params) {
        const json::value* v = find_param(params, ps.name.c_str());
        if (!v) {
            if (ps.required) invalid_param(ps.name, "is required");
            continue;
        }
        switch (ps.type) {
        case PT::Id:
            if (!as_id(*v)) invalid_param(ps.name, "must be a non-negative integer id");
            break;
        case PT::IdText:
            if (!as_id_or_text(*v)) invalid_param(ps.name, "must be an id (a number or its decimal text)");
            break;
        case PT::Int:
            if (!v->is_int64() && !v->is_uint64()) invalid_param(ps.name, "must be an integer");
            break;
        case PT::Str:
            if (!v->is_string()) invalid_param(ps.name, "must be a string");
            break;
        case PT::Bool:
            if (!v->is_bool()) invalid_param(ps.name, "must be a boolean");
            break;
        case PT::Obj:
            if (!v->is_object()) invalid_param(ps.name, "must be an object");
            break;
        case PT::Arr:
            if (!v->is_array()) invalid_param(ps.name, "must be an array");
            break;
        case PT::IdList:
            if (!v->is_array()) invalid_param(ps.name, "must be an array of ids");
            // An empty list passes; a null element does not, because as_id refuses it.
            for (const auto& e : v->get_array())
                if (!as_id(e)) invalid_param(ps.name, "must be an array of ids");
            break;
        case PT::Any: break;
        }
    }
}

std::int64_t limit_param(const Ctx& ctx, std::int64_t fallback, std::int64_t max) {
    const auto* v = find_param(ctx.params, "limit");
    // The fallback is returned as given, without the cap below. With a max of 200, a limit of 500
    // gives 200.
    if (!v) return fallback;
    std::int64_t n = v->is_int64() ? v->get_int64() : max;  // a number too large for int64 is the most
    if (n < 1) invalid_param("limit", "must be at least 1");
    return std::min(n, max);
}

namespace {

bool digits_at(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + n),
                       [](unsigned char c) { return std::isdigit(c); });
}

// The same range must have passed digits_at first, since stoi throws on text that does not start
// with a number.
int number_at(std::string_view s, std::size_t at, std::size_t n) { return std::stoi(std::string(s.substr(at, n))); }

// "YYYY-MM-DD" with a real day of the month.
bool valid_date(std::string_view s) {
    // Looks at the first ten characters and no further, so stored_time can pass a full time in
    // whole.
    if (s.size() < 10 || !digits_at(s, 0, 4) || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
        !digits_at(s, 8, 2))
        return false;
    int y = number_at(s, 0, 4), m = number_at(s, 5, 2), d = number_at(s, 8, 2);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table allows 29 days in February, so common years are sorted out here: 1900-02-29 is
    // refused, 2000-02-29 passes.
    return !(m == 2 && d == 29 && !leap);
}

std::optional<std::string> stored_time(std::string_view s) {
    if (!valid_date(s)) return std::nullopt;
    if (s.size() == 10) return std::string(s) + "T00:00:00.000Z";
    if (s.size() < 20 || s[10] != 'T' || !digits_at(s, 11, 2) || s[13] != ':' || !digits_at(s, 14, 2) || s[16] != ':' ||
        !digits_at(s, 17, 2) || s.back() != 'Z')
        return std::nullopt;
    if (number_at(s, 11, 2) > 23 || number_at(s, 14, 2) > 59 || number_at(s, 17, 2) > 59) return std::nullopt;
    std::string fraction = "000";
    // What stands between the seconds and the final Z: for "2024-05-01T10:20:30.5Z", 22 characters
    // long, this is ".5".
    std::string_view rest = s.substr(19, s.size() - 20);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2 || rest.size() > 10 || !digits_at(rest, 1, rest.size() - 1))
            return std::nullopt;
        // Pads, then cuts to milliseconds without rounding: "5" becomes "500" and "1239" becomes
        // "123".
        fraction = std::string(rest.substr(1)) + "00";
        fraction.resize(3);
    }
    return std::string(s.substr(0, 19)) + "." + fraction + "Z";
}

}  // namespace

std::optional<std::string> time_param(const Ctx& ctx, const char* name) {
    const auto* v = find_param(ctx.params, name);
    if (!v) return std::nullopt;
    auto t = v->is_string() ? stored_time(v->get_string()) : std::nullopt;
    if (!t) invalid_param(name, "must be a date (YYYY-MM-DD) or a UTC time (YYYY-MM-DDTHH:MM:SS.sssZ)");
    return t;
}

}  // namespace vb
