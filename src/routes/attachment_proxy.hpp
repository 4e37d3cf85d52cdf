// /api/attachment/{id}: an attachment fetched from the backend and handed back
// with its status, six of its headers and its raw bytes.
#pragma once

#include "http/message.hpp"

namespace vorn::routes {

http::Handler attachment_proxy();

}  // namespace vorn::routes
