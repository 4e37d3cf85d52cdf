// The backend reply readers: the text body after the first blank line, the
// head and raw body split there, and the status and headers of the head.
#include "backend/reply.hpp"
#include "check.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

void check_text_body(const std::string& reply) {
    const std::size_t blank = reply.find(kBlankLine);
    const auto body = vorn::backend::reply_body_text(reply);
    FUZZ_CHECK(body.has_value() == (blank != std::string::npos));
    if (!body) return;
    FUZZ_CHECK(vorn::text::is_valid_utf8(*body));
    // Valid text passes through unchanged; only the head is cut off.
    const std::string rest = reply.substr(blank + kBlankLine.size());
    if (vorn::text::is_valid_utf8(rest)) FUZZ_CHECK(*body == rest);
}

void check_split(const std::string& reply) {
    const std::size_t blank = reply.find(kBlankLine);
    const auto split = vorn::backend::split_reply(reply);
    FUZZ_CHECK(split.has_value() == (blank != std::string::npos));
    if (!split) return;
    // The body is the raw bytes after the first blank line, never decoded.
    FUZZ_CHECK(split->body == reply.substr(blank + kBlankLine.size()));
    FUZZ_CHECK(vorn::text::is_valid_utf8(split->head));
    FUZZ_CHECK(split->head.find(kBlankLine) == std::string::npos);
    const std::string raw_head = reply.substr(0, blank);
    if (vorn::text::is_valid_utf8(raw_head)) FUZZ_CHECK(split->head == raw_head);
}

// The headers as a plain reading of the head gives them: every line after
// the first (cut at LF, without a CR before it) that holds ": ", split there.
std::vector<std::pair<std::string, std::string>> header_lines(std::string_view head) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t pos = head.find('\n');
    while (pos != std::string_view::npos) {
        const std::size_t end = head.find('\n', pos + 1);
        std::string_view line = head.substr(pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const std::size_t colon = line.find(": "); colon != std::string_view::npos)
            headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        pos = end;
    }
    return headers;
}

void check_head(std::string_view head) {
    const auto parsed = vorn::backend::parse_reply_head(head);
    FUZZ_CHECK(parsed.status >= 100 && parsed.status <= 999);
    FUZZ_CHECK(parsed.headers == header_lines(head));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    check_text_body(reply);
    check_split(reply);
    check_head(reply);
    if (auto split = vorn::backend::split_reply(reply)) check_head(split->head);
    return 0;
}
