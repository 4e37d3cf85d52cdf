// Prebuilt-directory mode (--dist): the directory's index.html for every page
// route and unmatched path, and its assets/ files under /assets/.
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::routes {

// Whether an /assets/ remainder may be looked up: no ".." piece, not absolute.
bool is_safe_asset_path(std::string_view path);

// <dist>/index.html as HTML, or 404 "dist/index.html not found" and a warning.
boost::asio::awaitable<http::Response> serve_dist_index(const AppState& state);

// GET /assets/{*path}: a file under <dist>/assets.
http::Handler dist_assets(std::shared_ptr<AppState> state);

// Every unmatched path, any method: index.html in prebuilt mode, else 404.
http::Handler spa_fallback(std::shared_ptr<AppState> state);

}  // namespace vorn::routes
