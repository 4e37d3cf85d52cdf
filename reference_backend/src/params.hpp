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

}  // namespace vb
