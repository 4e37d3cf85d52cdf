// Time stamps as the backend stores and reports them.
#pragma once

#include <string>

namespace vb {

// The current time in UTC as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string now_iso();

}  // namespace vb
