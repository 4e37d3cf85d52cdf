// The request-context header rules: the base path and the user taken from the
// router's headers, and the identity relayed to the backend. The input is a
// request head; what Beast accepts reaches the routes, as on the socket.
// The heads written for the backend must read back with exactly the identity.
#include "backend/socket_client.hpp"
#include "base/text.hpp"
#include "check.hpp"
#include "harness.hpp"
#include "routes/forwarded_headers.hpp"

#include <boost/beast/core/string.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace vorn;
namespace beast_http = http::beast_http;

// The first value of a header by its name in any letter case, found without
// the code under test.
std::optional<std::string_view> first_value(const http::Request& request, std::string_view name) {
    for (const auto& field : request)
        if (boost::beast::iequals(field.name_string(), name))
            return std::string_view(field.value().data(), field.value().size());
    return std::nullopt;
}

std::optional<std::string> expected_identity_value(const http::Request& request, std::string_view name) {
    auto value = first_value(request, name);
    if (!value || !text::is_acceptable_header_text(*value)) return std::nullopt;
    return std::string(*value);
}

void check_base_path(const http::Request& request, const std::string& base) {
    FUZZ_CHECK(base.empty() || (base.front() == '/' && base.back() != '/'));
    FUZZ_CHECK(text::is_acceptable_header_text(base));
    FUZZ_CHECK(routes::base_path_from_prefix(base) == base);
    auto prefix = first_value(request, "x-forwarded-prefix");
    if (!base.empty()) {
        // What was cut off is trailing slashes only.
        FUZZ_CHECK(prefix && prefix->starts_with(base));
        FUZZ_CHECK(prefix->substr(base.size()).find_first_not_of('/') == std::string_view::npos);
    } else if (prefix && text::is_acceptable_header_text(*prefix)) {
        const auto last = prefix->find_last_not_of('/');
        FUZZ_CHECK(last == std::string_view::npos || prefix->front() != '/');
    }
}

// A head written for the backend parses as HTTP and carries each present
// value under its header, unchanged, and nothing else of the caller's.
void check_backend_head(const std::string& head, std::size_t body_length, const backend::BackendIdentity& identity,
                        const std::optional<std::string>& if_none_match) {
    FUZZ_CHECK(head.ends_with("\r\n\r\n"));
    FUZZ_CHECK(head.find("\r\n\r\n") == head.size() - 4);
    const auto request = fuzz::parse_request(head + std::string(body_length, 'x'));
    FUZZ_CHECK(request.has_value());
    FUZZ_CHECK(first_value(*request, "x-vorn-user") == identity.user);
    FUZZ_CHECK(first_value(*request, "x-vorn-context") == identity.context);
    FUZZ_CHECK(first_value(*request, "x-vorn-claims") == identity.claims);
    FUZZ_CHECK(first_value(*request, "x-proxy-auth-method") == identity.auth_method);
    FUZZ_CHECK(first_value(*request, "if-none-match") == if_none_match);
}

// Beast trims a value's outer white space when reading; the comparison above
// holds only for values it would leave as they are.
bool survives_parsing(const std::optional<std::string>& value) {
    return !value || value->empty() ||
           (value->front() != ' ' && value->front() != '\t' && value->back() != ' ' && value->back() != '\t');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string raw = "GET / HTTP/1.1\r\n";
    raw.append(reinterpret_cast<const char*>(data), size);
    raw += "\r\n\r\n";
    auto request = fuzz::parse_request(raw);
    if (!request) return 0;

    http::RequestContext context{.request = *request, .path = "/", .query = {}, .params = {}};
    check_base_path(*request, routes::base_path(context));
    FUZZ_CHECK(routes::acceptable_header(context, "x-vorn-user") == expected_identity_value(*request, "x-vorn-user"));

    const auto identity = routes::identity_from_request(context);
    FUZZ_CHECK(identity.user == expected_identity_value(*request, "x-vorn-user"));
    FUZZ_CHECK(identity.context == expected_identity_value(*request, "x-vorn-context"));
    FUZZ_CHECK(identity.claims == expected_identity_value(*request, "x-vorn-claims"));
    FUZZ_CHECK(identity.auth_method == expected_identity_value(*request, "x-proxy-auth-method"));

    const auto if_none_match = expected_identity_value(*request, "if-none-match");
    if (survives_parsing(identity.user) && survives_parsing(identity.context) && survives_parsing(identity.claims) &&
        survives_parsing(identity.auth_method) && survives_parsing(if_none_match)) {
        check_backend_head(backend::head_text(backend::rpc_request_head(size, identity)), size, identity, std::nullopt);
        check_backend_head(backend::head_text(backend::attachment_request_head(size, identity, if_none_match)), 0,
                           identity, if_none_match);
    }
    return 0;
}
