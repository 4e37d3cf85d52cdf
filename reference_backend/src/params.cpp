/*
 * Reads ids out of JSON values and checks a call's params against its method's spec.
 * validate_params fetches each declared param with find_param, then tests it by type, using as_id
 * or as_id_or_text for ids. The readers report failure by an empty result, while validate_params
 * throws.
 */
#include "params.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace vb {

// Zero is accepted, and -1 gives nothing.
std::optional<std::int64_t> as_id(const json::value& v) {
    if (v.is_int64() && v.get_int64() >= 0) return v.get_int64();
    // The bound must be tested before the cast, since a larger unsigned value has no int64
    // equivalent.
    if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v.get_uint64());
    return std::nullopt;
}

std::optional<std::int64_t> as_id_or_text(const json::value& v) {
    if (!v.is_string()) return as_id(v);
    std::string_view s = v.get_string();
    // At most 18 digits are allowed, and 999999999999999999 is below the int64 maximum, so stoll
    // cannot overflow. Signs and spaces are refused too.
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoll(std::string(s));
}

const json::value* find_param(const json::object& p, const char* name) {
    auto it = p.find(name);
    if (it == p.end() || it->value().is_null()) return nullptr;
    return &it->value();
}

// Goes by the spec, so a param the spec doesn't declare passes unnoticed.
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
                // An empty array passes; one bad element rejects the whole list.
                for (const auto& e : v->get_array())
                    if (!as_id(e)) invalid_param(ps.name, "must be an array of ids");
                break;
            case PT::Any:
                break;
        }
    }
}

}  // namespace vb
