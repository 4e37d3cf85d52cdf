/*
 * Decides whether a browser may open the event socket of the user named in the path. The checks
 * run from cheap to costly: the query, the handshake headers, then the identity, which needs a
 * backend call. A refusal at any step is a plain HTTP response, because the connection is still
 * ordinary HTTP until accept() hands its socket over. The number to resume from is parsed at the
 * start and only carried along to the live socket.
 */
#include "routes/user_ws.hpp"

#include "backend/rpc_call.hpp"
#include "base/text.hpp"
#include "config/settings.hpp"
#include "http/status.hpp"
#include "live/live_socket.hpp"
#include "routes/forwarded_headers.hpp"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/json/object.hpp>

#include <spdlog/spdlog.h>

namespace vorn::routes {

namespace asio = boost::asio;
namespace json = boost::json;
namespace websocket = boost::beast::websocket;

namespace {

constexpr std::string_view kAuthenticationRequired = "authentication required";
constexpr std::string_view kCannotResolveIdentity = "cannot resolve identity";
constexpr std::string_view kUserIdMismatch = "user_id mismatch";

// `result.user.id` of "user.me", when it is a non-negative integer.
std::optional<std::uint64_t> resolved_user_id(const json::value* result) {
    // Accepts null, which is what the caller passes when the backend call failed, so failure and a
    // malformed result end alike.
    if (!result || !result->is_object()) return std::nullopt;
    const auto* user = result->get_object().if_contains("user");
    if (!user || !user->is_object()) return std::nullopt;
    const auto* id = user->get_object().if_contains("id");
    if (!id) return std::nullopt;
    if (id->is_uint64()) return id->get_uint64();
    // Boost.JSON parses an integer that fits as int64 and uses uint64 only above that range, so an
    // id of 7 arrives here. The sign is tested before the cast, which would turn -1 into a huge
    // id.
    if (id->is_int64() && id->get_int64() >= 0) return static_cast<std::uint64_t>(id->get_int64());
    return std::nullopt;
}

// Sixteen bytes in base64: 22 digits and "==".
bool is_websocket_key(std::string_view key) {
    constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 128 bits fill 21 digits of six bits and leave two bits for a 22nd; the padding brings the
    // length to 24.
    if (key.size() != 24 || !key.ends_with("==")) return false;
    return key.substr(0, 22).find_first_not_of(kDigits) == std::string_view::npos;
}

// The standard rejections of a request that is no WebSocket handshake.
std::optional<http::Response> reject_non_upgrade(const http::Request& request) {
    if (!websocket::is_upgrade(request))
        return http::text_response(http::status::kUpgradeRequired, "expected a WebSocket upgrade request");
    const auto key = request[http::beast_http::field::sec_websocket_key];
    if (key.empty()) return http::text_response(http::status::kBadRequest, "missing Sec-WebSocket-Key header");
    if (!is_websocket_key(std::string_view(key.data(), key.size())))
        return http::text_response(http::status::kBadRequest, "invalid Sec-WebSocket-Key header");
    if (request[http::beast_http::field::sec_websocket_version] != "13") {
        // The version this side speaks, so that the client can retry with it.
        auto refusal =
            http::text_response(http::status::kBadRequest, "unsupported Sec-WebSocket-Version (expected 13)");
        refusal.headers.set(http::beast_http::field::sec_websocket_version, "13");
        return refusal;
    }
    return std::nullopt;
}

// The connection hands its socket to a new live socket of the user, which
// answers the handshake (the 101 on the wire is written there).
http::Response accept(std::shared_ptr<AppState> state, std::uint64_t user_id,
                      std::optional<std::uint64_t> resume_from) {
    return http::hand_over([state = std::move(state), user_id, resume_from](http::UpgradeContext upgrade) {
        // Bytes read beyond the request may already be the client's first frames; they must travel
        // with the socket or they would be lost.
        std::string received = boost::beast::buffers_to_string(upgrade.buffer.data());
        // The connection keeps its place under the cap for as long as the live socket lives.
        std::shared_ptr<live::LiveSocket>(new live::LiveSocket(std::move(upgrade.socket), state, user_id),
                                          [slot = std::move(upgrade.slot)](live::LiveSocket* socket) { delete socket; })
            ->run(std::move(upgrade.request), std::move(received), resume_from);
    });
}

}  // namespace

ResumeQuery parse_resume_query(std::string_view query) {
    ResumeQuery result;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        // The test for npos ends the loop: npos + 1 wraps to 0, and substr(0) would return the
        // same query for ever. For "a=1&resume_from=7" the first pass skips "a=1" and leaves
        // "resume_from=7"; the second takes that whole and leaves nothing.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        // The name is decoded before it is compared, so "resume%5Ffrom" matches too. Without "="
        // the whole pair is the name and the value is empty.
        if (text::percent_decode(pair.substr(0, eq)) != "resume_from") continue;
        const auto value = eq == std::string_view::npos ? std::string() : text::percent_decode(pair.substr(eq + 1));
        auto number = text::parse_u64(value);
        if (!number || result.resume_from) return {false, std::nullopt};  // not a number, or given twice
        result.resume_from = number;
    }
    return result;
}

namespace {

asio::awaitable<http::Response> check_and_upgrade(http::RequestContext& context, std::shared_ptr<AppState> state) {
    // The route's {user_id:u64} has already refused anything but an unsigned 64-bit number.
    const std::uint64_t user_id = *text::parse_u64(*context.param("user_id"));
    const auto query = parse_resume_query(context.query);
    if (!query.valid)
        co_return http::text_response(
            http::status::kBadRequest,
            "Failed to deserialize query string: resume_from is not an unsigned 64-bit integer");
    if (auto rejection = reject_non_upgrade(context.request)) co_return std::move(*rejection);

    // A header with unacceptable text counts as missing here.
    const auto vorn_user = acceptable_header(context, "x-vorn-user");
    if (!vorn_user) {
        // With dev_auth and no user header, the id in the path is taken as given.
        if (state->dev_auth) co_return accept(state, user_id, query.resume_from);
        co_return http::text_response(http::status::kForbidden, std::string(kAuthenticationRequired));
    }
    const auto result =
        co_await backend::rpc_call(state->backend, "user.me", json::object(), *vorn_user, context.client);
    // get_if yields null when the result holds a failure instead of a value.
    const auto resolved = resolved_user_id(std::get_if<json::value>(&result));
    if (!resolved) {
        if (state->dev_auth) co_return accept(state, user_id, query.resume_from);
        // Null when the call itself succeeded but its result had no usable id; the log then says
        // "no user id".
        const auto* failure = std::get_if<backend::RpcFailure>(&result);
        spdlog::warn("User WS rejected: cannot resolve identity for user={} kind={}{}{}", text::log_value(*vorn_user),
                     failure ? backend::kind_name(failure->kind) : "no user id",
                     failure && !failure->detail.empty() ? " detail=" : "", failure ? failure->detail : "");
        co_return http::text_response(http::status::kForbidden, std::string(kCannotResolveIdentity));
    }
    // dev_auth does not reach this check: once the backend has named a user, a different id in the
    // path is refused in every mode.
    if (*resolved != user_id) {
        spdlog::warn("User WS rejected: identity mismatch (path user_id={}, vorn_user={})", user_id,
                     text::log_value(*vorn_user));
        co_return http::text_response(http::status::kForbidden, std::string(kUserIdMismatch));
    }
    co_return accept(state, user_id, query.resume_from);
}

}  // namespace

http::Handler user_ws_handler(std::shared_ptr<AppState> state) {
    // Not a coroutine itself: state is passed by value, so the coroutine's frame owns a reference
    // of its own, while context must outlive the whole call.
    return [state](http::RequestContext& context) { return check_and_upgrade(context, state); };
}

}  // namespace vorn::routes
