// /rpc: the browser's JSON-RPC calls relayed to the backend with the caller's identity.
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::routes {

// The largest request body /rpc accepts; the router answers 413 above it.
// The chat page uploads files of up to 25 MiB base64-encoded in one call:
// 34,952,536 bytes of data plus the call's few hundred bytes of envelope.
inline constexpr std::size_t kRpcBodyLimit = 34 * 1024 * 1024;

// Any method: the body goes to the backend as a POST; the reply body comes
// back as 200 application/json whatever the backend's status was.
http::Handler rpc_proxy(std::shared_ptr<AppState> state);

// Where a page's scripts send JSON-RPC calls: "/rpc" without a prefix, else the
// backend's own endpoint under the same mount ("/x/ui" -> "/x/rpc/rpc").
std::string rpc_path_from_base(std::string_view base);

}  // namespace vorn::routes
