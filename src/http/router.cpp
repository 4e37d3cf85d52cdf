/*
 * Chooses a route from the request's method and path, and later runs its handler. Patterns are
 * compiled to segments once, when added; matching walks the routes in the order they were added,
 * and the first whose path fits decides, even if it then refuses the method or a parameter. A
 * match points into the route table and its parameter names view the segments' text, so routes
 * must not be added while a match is in use.
 */
#include "http/router.hpp"

#include "base/text.hpp"
#include "http/status.hpp"

#include <algorithm>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::http {

namespace {

constexpr std::string_view kAllowGet = "GET,HEAD";
constexpr std::string_view kAllowPost = "POST";

// The Allow header of a 405, or nothing when the route takes the method.
std::optional<std::string_view> refused_method(Methods methods, beast_http::verb method) {
    switch (methods) {
    case Methods::Get:
        if (method == beast_http::verb::get || method == beast_http::verb::head) return std::nullopt;
        return kAllowGet;
    case Methods::Post:
        if (method == beast_http::verb::post) return std::nullopt;
        return kAllowPost;
    case Methods::Any: break;
    }
    return std::nullopt;
}

// For example, "/a/{id:u64}/{*rest}" becomes the literal "a", a U64Param "id" and a Rest "rest".
std::vector<Router::Segment> compile(std::string_view pattern) {
    std::vector<Router::Segment> segments;
    std::size_t pos = 1;  // patterns begin with "/"
    // The bound includes the size so that a trailing slash yields an empty last literal: "/a/"
    // gives "a" and "", and "/" gives a single "".
    while (pos <= pattern.size()) {
        std::size_t end = pattern.find('/', pos);
        if (end == std::string_view::npos) end = pattern.size();
        std::string_view piece = pattern.substr(pos, end - pos);
        // The wildcard and ":u64}" forms also begin and end with braces, so they must be tested
        // before the plain parameter.
        if (piece.starts_with("{*") && piece.ends_with("}")) {
            segments.push_back({Router::Segment::Rest, std::string(piece.substr(2, piece.size() - 3))});
        } else if (piece.starts_with("{") && piece.ends_with(":u64}")) {
            segments.push_back({Router::Segment::U64Param, std::string(piece.substr(1, piece.size() - 6))});
        } else if (piece.starts_with("{") && piece.ends_with("}")) {
            segments.push_back({Router::Segment::Param, std::string(piece.substr(1, piece.size() - 2))});
        } else {
            segments.push_back({Router::Segment::Literal, std::string(piece)});
        }
        pos = end + 1;
    }
    return segments;
}

// Matches the raw path against one pattern; captures the raw parameter text.
bool match_segments(const std::vector<Router::Segment>& segments, std::string_view path,
                    std::vector<std::pair<std::string_view, std::string_view>>& raw) {
    if (path.empty() || path[0] != '/') return false;
    std::size_t pos = 1;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        if (segment.kind == Router::Segment::Rest) {
            if (pos > path.size() || pos == path.size()) return false;  // the wildcard needs at least one byte
            // Takes the whole remaining text, slashes included, and ends the match, so segments
            // after a wildcard are not compared.
            raw.emplace_back(segment.text, path.substr(pos));
            return true;
        }
        // The path ran out before the pattern: after its only segment, "/a" leaves pos at 3 with a
        // size of 2.
        if (pos > path.size()) return false;
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view piece = path.substr(pos, end - pos);
        if (segment.kind == Router::Segment::Literal) {
            // Literals are compared with the raw path, before percent-decoding, so "%61" does not
            // match "a".
            if (piece != segment.text) return false;
        } else {
            if (piece.empty()) return false;
            raw.emplace_back(segment.text, piece);
        }
        pos = end + 1;
    }
    // True only if the path was used up: "/a" has size 2 and leaves pos at 3, while "/a/" has size
    // 3 and also leaves pos at 3, so a pattern "/a" does not take it.
    return pos == path.size() + 1;
}

}  // namespace

void Router::add(std::string_view pattern, Methods methods, Handler handler, std::size_t body_limit) {
    routes_.push_back(Route{compile(pattern), methods, std::move(handler), body_limit});
}

Router::Match Router::match(beast_http::verb method, std::string_view path) const {
    Match result;
    std::vector<std::pair<std::string_view, std::string_view>> raw;
    for (const auto& route : routes_) {
        // A route that failed late may already have captured parameters.
        raw.clear();
        if (!match_segments(route.segments, path, raw)) continue;
        if (const auto allow = refused_method(route.methods, method)) {
            Response response;
            response.status = status::kMethodNotAllowed;
            response.headers.set(beast_http::field::allow, *allow);
            result.rejection = std::move(response);
            return result;
        }
        for (const auto& [name, raw_text] : raw) {
            // Decoding comes after the split at slashes, so an encoded slash stays within its
            // parameter: "a%2Fb" is one value, "a/b".
            std::string decoded = text::percent_decode(raw_text);
            if (!text::is_valid_utf8(decoded)) {
                result.rejection =
                    text_response(status::kBadRequest, "Invalid URL: percent-decoded path is not valid UTF-8");
                return result;
            }
            // The captures hold only names and text, so the kind is looked up again by name in the
            // route's segments.
            const bool wants_u64 = std::any_of(route.segments.begin(), route.segments.end(), [&](const Segment& s) {
                return s.kind == Segment::U64Param && s.text == name;
            });
            if (wants_u64 && !text::parse_u64(decoded)) {
                result.rejection =
                    text_response(400, "Invalid URL: Cannot parse `" + std::string(name) + "` with value `" + decoded +
                                           "` to an unsigned 64-bit integer");
                return result;
            }
            result.params.emplace_back(name, std::move(decoded));
        }
        result.route = &route;
        result.body_limit = route.body_limit;
        return result;
    }
    // Nothing fitted: with neither route nor rejection set, dispatch goes to the fallback, and the
    // body limit is the default.
    return result;
}

boost::asio::awaitable<Response> Router::dispatch(RequestContext& context, Match& match) const {
    context.params = std::move(match.params);
    // Must come before the handler is chosen, since a rejected match has a null route too and
    // would otherwise run the fallback. Parameters and rejection are moved out, so a match is good
    // for one dispatch.
    if (match.rejection) co_return std::move(*match.rejection);
    co_return co_await (match.route ? match.route->handler : fallback_)(context);
}

}  // namespace vorn::http
