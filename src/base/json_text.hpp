// The one writer of compact JSON with object members in ascending byte order
// of their names: what the backend, the browsers and /health's readers get.
// Boost.JSON's own serializer keeps insertion order and writes 1.0 as 1E0.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace vorn::json_text {

// A JSON string literal: quote, backslash and control bytes escaped
// (\b \f \n \r \t, else \u00XX); every other byte as it is.
void append_string(std::string& out, std::string_view text);

// Compact JSON of `value`, every object's members sorted by name; a double
// is written in its shortest form that reads back the same, with ".0" when
// it has neither fraction nor exponent.
void append_sorted(std::string& out, const boost::json::value& value);
std::string sorted(const boost::json::value& value);

}  // namespace vorn::json_text
