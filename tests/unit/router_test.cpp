/*
 * Checks how the router turns a method and a path into a matched route, a rejection or neither.
 * The tests share one table of routes from sample_router() and call only match(), so no handler
 * runs. A match carries the decoded parameters and the body limit, while a rejection carries a
 * complete response.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

namespace {

using vorn::http::Methods;
using vorn::http::Router;
using Verb = boost::beast::http::verb;

Router sample_router() {
    Router router;
    // Needed only because a route must have a handler.
    auto noop = [](vorn::http::RequestContext&) -> boost::asio::awaitable<vorn::http::Response> {
        co_return vorn::http::Response{};
    };
    router.add("/", Methods::Get, noop);
    router.add("/admin", Methods::Get, noop);
    router.add("/admin/", Methods::Get, noop);
    // The last argument is this route's body limit, 10; the other routes leave it out.
    router.add("/rpc", Methods::Post, noop, 10);
    router.add("/api/attachment/{id:u64}", Methods::Get, noop);
    router.add("/ws/user/{user_id:u64}", Methods::Get, noop);
    router.add("/static/{*path}", Methods::Get, noop);
    router.add("/items/{name}", Methods::Get, noop);
    return router;
}

// A negative `route_index` with no rejection expects neither a route nor an error: the path is
// simply unknown.
struct MatchCase {
    const char* path;
    Verb method;
    int route_index;     // -1: fallback
    unsigned rejection;  // 0: none
    const char* param;   // first parameter's decoded value, if any
};

TEST(Router, MatchesExactParamsAndWildcards) {
    const Router router = sample_router();
    // A path that fits a pattern but has a bad value gives 400: 18446744073709551616 is 2^64, one
    // too many for u64, and %2B1 decodes to "+1". A known path with the wrong method gives 405.
    // Values are decoded after the path is split, so x%2Fy stays one segment and yields "x/y". A
    // malformed escape such as %zz is kept as it is, but %FF, which is not UTF-8, gives 400. A
    // wildcard needs at least one character, so "/static/" matches nothing.
    const MatchCase cases[] = {
        {"/", Verb::get, 0, 0, nullptr},
        {"/admin", Verb::get, 1, 0, nullptr},
        {"/admin/", Verb::head, 2, 0, nullptr},
        {"/editor/", Verb::get, -1, 0, nullptr},
        {"/rpc", Verb::post, 3, 0, nullptr},
        {"/rpc", Verb::put, -1, 405, nullptr},
        {"/rpc/", Verb::post, -1, 0, nullptr},
        {"/api/attachment/42", Verb::get, 4, 0, "42"},
        {"/api/attachment/18446744073709551615", Verb::get, 4, 0, "18446744073709551615"},
        {"/api/attachment/18446744073709551616", Verb::get, -1, 400, nullptr},
        {"/api/attachment/abc", Verb::get, -1, 400, nullptr},
        {"/api/attachment/-1", Verb::get, -1, 400, nullptr},
        {"/api/attachment/%2B1", Verb::get, -1, 400, nullptr},
        {"/api/attachment/", Verb::get, -1, 0, nullptr},
        {"/api/attachment/1/2", Verb::get, -1, 0, nullptr},
        {"/ws/user/abc", Verb::get, -1, 400, nullptr},
        {"/static/css/chat.css", Verb::get, 6, 0, "css/chat.css"},
        {"/static/css%5Cchat.css", Verb::get, 6, 0, "css\\chat.css"},
        {"/static//css/chat.css", Verb::get, 6, 0, "/css/chat.css"},
        {"/static/a%20b", Verb::get, 6, 0, "a b"},
        {"/static/%zz", Verb::get, 6, 0, "%zz"},
        {"/static/%C3%A9", Verb::get, 6, 0, "\xC3\xA9"},
        {"/static/%FF", Verb::get, -1, 400, nullptr},
        {"/static/", Verb::get, -1, 0, nullptr},
        {"/static/css/chat.css", Verb::delete_, -1, 405, nullptr},
        {"/items/x%2Fy", Verb::get, 7, 0, "x/y"},
        {"/unknown/path", Verb::post, -1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto match = router.match(c.method, c.path);
        // A rejected row ends here; its route and parameters are not looked at.
        if (c.rejection) {
            ASSERT_TRUE(match.rejection.has_value());
            EXPECT_EQ(match.rejection->status, c.rejection);
            continue;
        }
        EXPECT_FALSE(match.rejection.has_value());
        if (c.route_index < 0) {
            EXPECT_EQ(match.route, nullptr);
            continue;
        }
        ASSERT_NE(match.route, nullptr);
        if (c.param) {
            // The size is asserted first because the next line reads the first element.
            ASSERT_EQ(match.params.size(), 1u);
            EXPECT_EQ(match.params[0].second, c.param);
        }
    }
}

TEST(Router, WrongMethodIs405WithAllowAndEmptyBody) {
    const Router router = sample_router();
    // A Get route allows HEAD as well, while a Post route allows POST alone. OPTIONS gets no
    // special treatment and is refused like the rest.
    const struct {
        Verb method;
        const char* path;
        const char* allow;
    } cases[] = {
        {Verb::post, "/admin", "GET,HEAD"}, {Verb::delete_, "/static/x", "GET,HEAD"}, {Verb::get, "/rpc", "POST"},
        {Verb::head, "/rpc", "POST"},       {Verb::options, "/rpc", "POST"},          {Verb::put, "/rpc", "POST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + std::string(" ") + std::string(boost::beast::http::to_string(c.method)));
        auto match = router.match(c.method, c.path);
        ASSERT_TRUE(match.rejection);
        EXPECT_EQ(match.rejection->status, 405u);
        EXPECT_EQ(match.rejection->headers["Allow"], c.allow);
        EXPECT_TRUE(match.rejection->body.empty());
    }
}

// A path without a route still gets a limit, the default one, so a body sent there is bounded too.
TEST(Router, RouteCarriesItsBodyLimit) {
    const Router router = sample_router();
    EXPECT_EQ(router.match(Verb::post, "/rpc").body_limit, 10u);
    EXPECT_EQ(router.match(Verb::post, "/nowhere").body_limit, vorn::http::kDefaultBodyLimit);
}

}  // namespace
