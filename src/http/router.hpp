// Path routing: exact segments, "{name}" and "{name:u64}" parameters and a
// trailing "{*name}" wildcard; per-route method filters, body limits and a
// fallback for unmatched paths.
#pragma once

#include "http/message.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::http {

enum class Methods { Get, Post, Any };  // Get also answers HEAD

inline constexpr std::size_t kDefaultBodyLimit = 1024 * 1024;

class Router {
public:
    struct Segment {
        enum Kind { Literal, Param, U64Param, Rest } kind;
        std::string text;  // literal text or parameter name
    };
    struct Route {
        std::vector<Segment> segments;
        Methods methods;
        Handler handler;
        std::size_t body_limit;
    };
    // What routing decided for one request head, before its body is read.
    struct Match {
        const Route* route = nullptr;  // null: fallback or rejection
        std::vector<std::pair<std::string_view, std::string>> params;
        std::optional<Response> rejection;  // 400 for a bad parameter, 405 for a wrong method
        std::size_t body_limit = kDefaultBodyLimit;
    };

    void add(std::string_view pattern, Methods methods, Handler handler, std::size_t body_limit = kDefaultBodyLimit);
    void set_fallback(Handler handler) { fallback_ = std::move(handler); }

    Match match(beast_http::verb method, std::string_view path) const;
    // Runs the matched handler or the fallback, or answers the rejection.
    boost::asio::awaitable<Response> dispatch(RequestContext& context, Match& match) const;

private:
    std::vector<Route> routes_;
    Handler fallback_;
};

}  // namespace vorn::http
