// /health, /manifest and /.well-known/vornservice.json.
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::routes {

std::string health_document(std::uint64_t active_ws_connections);
// `base_path` is written as given, so the caller cleans it first; an empty one still appears in
// the document.
std::string discovery_document(std::string_view base_path);

http::Handler health(std::shared_ptr<AppState> state);
http::Handler vornservice_discovery();

}  // namespace vorn::routes
