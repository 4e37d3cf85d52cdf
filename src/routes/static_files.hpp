// GET /static/{*path}: the built-in browser files, answered from memory.
#pragma once

#include "http/message.hpp"

namespace vorn::routes {

// 200 with the file and its media type, or 404 with no body and no Content-Type.
http::Response static_file_response(std::string_view path);

http::Handler static_files();

}  // namespace vorn::routes
