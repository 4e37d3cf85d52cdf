// Result schemas written short where each method is registered, expanded into
// JSON Schema for the OpenRPC description.
//
//   type    := alt ('|' alt)*                       anyOf when more than one
//   alt     := base '?'?                            '?': or null
//   base    := name | '[' type ']' | '{' members '}'
//   members := member (',' member)*
//   member  := '...' shape                          the members of a named object shape
//            | key '?'? ':' type                    '?': the member may be missing
//            | '*' ':' type                         any key, values of this type
//   name    := id | int | str | bool | time | null | obj | shape
//
// Shapes are the backend's records (user, channel, message, ...), named once
// in result_schema.cpp.
#pragma once

#include <boost/json.hpp>

#include <string_view>

namespace vb {

// The JSON Schema of a result notation; std::invalid_argument names the
// notation and the place it cannot be read.
boost::json::object result_schema(std::string_view notation);

}  // namespace vb
