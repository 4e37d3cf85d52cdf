// GET /chat-worker.js: the chat's service worker. It lives beside the pages
// rather than under /static/ because a worker's scope is at most the folder
// its script is served from, and it must reach the pages.
#pragma once

#include "http/message.hpp"

namespace vorn::routes {

// The built-in js/chat-worker.js, as /static/ would answer it.
http::Handler chat_worker_script();

}  // namespace vorn::routes
