#include "routes/create_router.hpp"

#include "routes/discovery.hpp"
#include "routes/request_context.hpp"

namespace vorn::routes {

namespace {

// Placeholder for handlers that have not been written yet.
http::Handler not_implemented() {
    return [](http::RequestContext&) -> boost::asio::awaitable<http::Response> {
        co_return http::text_response(501, "not implemented");
    };
}

http::Handler no_route_matched() {
    return [](http::RequestContext&) -> boost::asio::awaitable<http::Response> {
        co_return http::text_response(404, "no route matched");
    };
}

}  // namespace

std::shared_ptr<const http::Router> create_router(std::shared_ptr<AppState> state) {
    using http::Methods;
    auto router = std::make_shared<http::Router>();
    router->add("/", Methods::Get, not_implemented());
    router->add("/editor", Methods::Get, not_implemented());
    router->add("/admin", Methods::Get, not_implemented());
    router->add("/admin/", Methods::Get, not_implemented());
    router->add("/rpc", Methods::Any, not_implemented());
    router->add("/api/attachment/{id:u64}", Methods::Get, not_implemented());
    router->add("/health", Methods::Get, health(state));
    router->add("/manifest", Methods::Get, vornservice_discovery());
    router->add("/.well-known/vornservice.json", Methods::Get, vornservice_discovery());
    router->add("/ws/user/{user_id:u64}", Methods::Get, not_implemented());
    router->add("/assets/{*path}", Methods::Get, not_implemented());
    router->add("/static/{*path}", Methods::Get, not_implemented());
    router->set_fallback(no_route_matched());
    router->set_middleware(base_path_middleware);
    return router;
}

}  // namespace vorn::routes
