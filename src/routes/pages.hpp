// The page routes: "/" (chat), "/editor", "/admin" (dashboard) and
// "/canvas/{id}" (one canvas; its script reads the id from the address),
// rendered from the built-in templates, or the prebuilt index.html with --dist.
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

#include <memory>

namespace vorn::routes {

http::Handler chat_page(std::shared_ptr<AppState> state);
http::Handler editor_page(std::shared_ptr<AppState> state);
http::Handler dashboard_page(std::shared_ptr<AppState> state);
http::Handler canvas_page(std::shared_ptr<AppState> state);

}  // namespace vorn::routes
