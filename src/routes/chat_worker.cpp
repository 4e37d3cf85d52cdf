/*
 * Answers with one fixed asset through static_file_response; nothing in the request affects which
 * asset is looked up.
 */
#include "routes/chat_worker.hpp"

#include "routes/static_files.hpp"

namespace vorn::routes {

namespace {
constexpr std::string_view kChatWorkerAsset = "js/chat-worker.js";
}

http::Handler chat_worker_script() {
    return [](http::RequestContext&) -> boost::asio::awaitable<http::Response> {
        co_return static_file_response(kChatWorkerAsset);
    };
}

}  // namespace vorn::routes
