/*
 * Builds the table once at start-up, tying paths to handlers; those that take the state share one
 * AppState. The router is returned as const, and main passes it on to the connections.
 */
#include "routes/create_router.hpp"

#include "routes/attachment_proxy.hpp"
#include "routes/chat_worker.hpp"
#include "routes/discovery.hpp"
#include "routes/dist.hpp"
#include "routes/pages.hpp"
#include "routes/rpc_proxy.hpp"
#include "routes/static_files.hpp"
#include "routes/user_ws.hpp"

namespace vorn::routes {

std::shared_ptr<const http::Router> create_router(std::shared_ptr<AppState> state) {
    using http::Methods;
    auto router = std::make_shared<http::Router>();
    router->add("/", Methods::Get, chat_page(state));
    router->add("/chat-worker.js", Methods::Get, chat_worker_script());
    router->add("/editor", Methods::Get, editor_page(state));
    router->add("/admin", Methods::Get, dashboard_page(state));
    router->add("/admin/", Methods::Get, dashboard_page(state));
    router->add("/canvas/{id}", Methods::Get, canvas_page(state));
    router->add("/rpc", Methods::Post, rpc_proxy(state), kRpcBodyLimit);
    // The u64 pattern is a precondition of attachment_proxy, which dereferences the parsed id
    // unchecked: under a plain {id}, "abc" would reach it as an empty optional.
    router->add("/api/attachment/{id:u64}", Methods::Get, attachment_proxy(state));
    router->add("/health", Methods::Get, health(state));
    router->add("/manifest", Methods::Get, vornservice_discovery());
    router->add("/.well-known/vornservice.json", Methods::Get, vornservice_discovery());
    router->add("/ws/user/{user_id:u64}", Methods::Get, user_ws_handler(state));
    router->add("/assets/{*path}", Methods::Get, dist_assets(state));
    router->add("/static/{*path}", Methods::Get, static_files());
    // With a dist set, an unmatched path is answered with its index.html and status 200, otherwise
    // with a 404.
    router->set_fallback(spa_fallback(state));
    return router;
}

}  // namespace vorn::routes
