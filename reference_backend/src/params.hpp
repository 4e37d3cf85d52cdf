// Reading a call's params: ids, lookups that treat null as absent, and the
// check of every param against the method's spec before the method runs.
#pragma once

#include "rpc.hpp"

namespace vb {

// A non-negative integer that fits int64, as an id.
std::optional<std::int64_t> as_id(const json::value& v);
// An id, or decimal text of one.
std::optional<std::int64_t> as_id_or_text(const json::value& v);
// The param's value, or nothing when it is absent or null.
const json::value* find_param(const json::object& p, const char* name);
// Throws kInvalidParams for the first param that is missing or of the wrong type.
void validate_params(const MethodSpec& m, const json::object& params);

// The "limit" param: `fallback` when absent, at most `max`; below 1 is refused.
std::int64_t limit_param(const Ctx& ctx, std::int64_t fallback, std::int64_t max);
// A point in time given as "YYYY-MM-DD" (midnight UTC) or
// "YYYY-MM-DDTHH:MM:SS[.fraction]Z", in the stored form
// "YYYY-MM-DDTHH:MM:SS.mmmZ" so that it compares with stored times as text;
// nothing when absent, kInvalidParams when malformed.
std::optional<std::string> time_param(const Ctx& ctx, const char* name);

}  // namespace vb
