/*
 * Builds the responses that handlers return, and looks up headers and path parameters in the
 * request they were given.
 */
#include "http/message.hpp"

#include "http/status.hpp"

namespace vorn::http {

Response make_response(unsigned status, std::string body, std::string_view content_type) {
    Response response;
    response.status = status;
    if (!content_type.empty()) response.headers.set(beast_http::field::content_type, content_type);
    response.body = std::move(body);
    return response;
}

Response text_response(unsigned status, std::string body) { return make_response(status, std::move(body), kTextPlain); }

Response json_response(std::string body) { return make_response(status::kOk, std::move(body), kApplicationJson); }

// The status keeps its default of 200 but is not sent: serve_connection tests upgrade before it
// writes an answer.
Response hand_over(UpgradeHandler handler) {
    Response response;
    response.upgrade = std::move(handler);
    return response;
}

// The view points into the request's own fields, so it is valid only while that field stays in
// place.
std::optional<std::string_view> RequestContext::header(std::string_view name) const {
    auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

const std::string* RequestContext::param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name) return &value;
    return nullptr;
}

}  // namespace vorn::http
