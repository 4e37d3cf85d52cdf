// The service's route table: matching a method and raw path, and the
// percent-decoding of path parameters. The first byte picks the method, the
// rest is the path as it stands in the request line.
#include "base/text.hpp"
#include "check.hpp"
#include "harness.hpp"
#include "http/router.hpp"
#include "routes/create_router.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace vorn;
namespace beast_http = http::beast_http;
using Segment = http::Router::Segment;

constexpr std::array kMethods = {beast_http::verb::get, beast_http::verb::head,    beast_http::verb::post,
                                 beast_http::verb::put, beast_http::verb::delete_, beast_http::verb::options};

const http::Router& router() {
    static const auto table = routes::create_router(fuzz::make_state());
    return *table;
}

// Every byte as %XX: what any decoder must turn back into the bytes.
std::string encode_all(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

void check_percent_decode(std::string_view text) {
    const std::string decoded = text::percent_decode(text);
    FUZZ_CHECK(decoded.size() <= text.size());
    if (text.find('%') == std::string_view::npos) FUZZ_CHECK(decoded == text);
    FUZZ_CHECK(text::percent_decode(encode_all(text)) == text);
}

// The path rebuilt from the matched route with each parameter encoded afresh.
std::string rebuild(const http::Router::Route& route, const http::Router::Match& match) {
    std::string path;
    std::size_t param = 0;
    for (const auto& segment : route.segments) {
        path += '/';
        if (segment.kind == Segment::Literal) {
            path += segment.text;
        } else {
            const std::string& value = match.params.at(param++).second;
            // A wildcard keeps its slashes; a single segment cannot hold one.
            if (segment.kind == Segment::Rest) {
                for (std::size_t start = 0;;) {
                    const std::size_t slash = value.find('/', start);
                    path += encode_all(std::string_view(value).substr(start, slash - start));
                    if (slash == std::string::npos) break;
                    path += '/';
                    start = slash + 1;
                }
            } else {
                path += encode_all(value);
            }
        }
    }
    return path;
}

void check_match(beast_http::verb method, std::string_view path) {
    auto match = router().match(method, path);
    if (match.rejection) {
        FUZZ_CHECK(!match.route);
        const unsigned status = match.rejection->status;
        FUZZ_CHECK(status == 400 || status == 405);
        if (status == 405) {
            // Page and file routes allow GET and HEAD; the relay allows only POST.
            const auto allow = match.rejection->headers[beast_http::field::allow];
            if (allow == "POST") {
                FUZZ_CHECK(method != beast_http::verb::post);
            } else {
                FUZZ_CHECK(allow == "GET,HEAD");
                FUZZ_CHECK(method != beast_http::verb::get && method != beast_http::verb::head);
            }
        }
        return;
    }
    if (!match.route) return;  // the fallback
    FUZZ_CHECK(path.starts_with('/'));
    const auto& route = *match.route;
    if (route.methods == http::Methods::Get)
        FUZZ_CHECK(method == beast_http::verb::get || method == beast_http::verb::head);
    if (route.methods == http::Methods::Post) FUZZ_CHECK(method == beast_http::verb::post);
    std::size_t wanted = 0;
    for (const auto& segment : route.segments) {
        if (segment.kind == Segment::Literal) continue;
        FUZZ_CHECK(wanted < match.params.size());
        const auto& [name, value] = match.params[wanted++];
        FUZZ_CHECK(name == segment.text);
        FUZZ_CHECK(text::is_valid_utf8(value));
        if (segment.kind == Segment::U64Param) FUZZ_CHECK(text::parse_u64(value).has_value());
        if (segment.kind != Segment::Rest)
            FUZZ_CHECK(value.find('/') == std::string::npos || path.find('%') != std::string_view::npos);
    }
    FUZZ_CHECK(wanted == match.params.size());
    if (wanted == 0) {
        // A route without parameters matches its own path only.
        FUZZ_CHECK(rebuild(route, match) == path);
        return;
    }
    // The same parameters, encoded differently, reach the same route with the same values,
    // unless a decoded single segment holds a "/" that would split it.
    for (const auto& segment : route.segments)
        if (segment.kind == Segment::Param || segment.kind == Segment::U64Param)
            for (const auto& [name, value] : match.params)
                if (name == segment.text && value.find('/') != std::string::npos) return;
    const std::string again = rebuild(route, match);
    auto second = router().match(method, again);
    FUZZ_CHECK(second.route == match.route);
    FUZZ_CHECK(second.params == match.params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto method = kMethods[data[0] % kMethods.size()];
    const std::string_view path(reinterpret_cast<const char*>(data) + 1, size - 1);
    check_percent_decode(path);
    check_match(method, path);
    return 0;
}
