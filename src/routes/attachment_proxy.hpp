// /api/attachment/{id}: an attachment fetched from the backend and handed back
// with its status, six of its headers and its raw bytes.
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

namespace vorn::routes {

http::Handler attachment_proxy(std::shared_ptr<AppState> state);

}  // namespace vorn::routes
