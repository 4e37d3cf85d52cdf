// The backend reply readers: where the final reply begins after interim
// (1xx) replies, its text body after its blank line, its head and raw body
// split there, and the status and headers of a head.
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

// Interim heads (1xx but 101) chained by blank lines up to the final
// reply's start, whose status is 200 or more; no start when the chain meets
// a 101 or ends without a final head.
void check_final_start(const std::string& reply) {
    const auto start = vorn::backend::final_reply_start(reply);
    std::size_t pos = 0;
    for (;;) {
        const unsigned status = vorn::backend::parse_reply_head(std::string_view(reply).substr(pos)).status;
        if (status >= 200) {
            FUZZ_CHECK(start && *start == pos);
            return;
        }
        const std::size_t blank = reply.find(kBlankLine, pos);
        if (status == 101 || blank == std::string::npos) {
            FUZZ_CHECK(!start);
            return;
        }
        FUZZ_CHECK(!start || *start > pos);
        pos = blank + kBlankLine.size();
    }
}

// Where the final reply's blank line is, if it has one.
std::size_t final_blank(const std::string& reply) {
    const auto start = vorn::backend::final_reply_start(reply);
    return start ? reply.find(kBlankLine, *start) : std::string::npos;
}

void check_text_body(const std::string& reply) {
    const std::size_t blank = final_blank(reply);
    const auto body = vorn::backend::reply_body_text(reply);
    FUZZ_CHECK(body.has_value() == (blank != std::string::npos));
    if (!body) return;
    FUZZ_CHECK(vorn::text::is_valid_utf8(*body));
    // Valid text passes through unchanged; only the heads are cut off.
    const std::string rest = reply.substr(blank + kBlankLine.size());
    if (vorn::text::is_valid_utf8(rest)) FUZZ_CHECK(*body == rest);
}

void check_split(const std::string& reply) {
    const std::size_t blank = final_blank(reply);
    const auto split = vorn::backend::split_reply(reply);
    FUZZ_CHECK(split.has_value() == (blank != std::string::npos));
    if (!split) return;
    // The body is the raw bytes after the final reply's blank line, never decoded.
    FUZZ_CHECK(split->body == reply.substr(blank + kBlankLine.size()));
    FUZZ_CHECK(vorn::text::is_valid_utf8(split->head));
    FUZZ_CHECK(split->head.find(kBlankLine) == std::string::npos);
    const std::size_t start = *vorn::backend::final_reply_start(reply);
    const std::string raw_head = reply.substr(start, blank - start);
    if (vorn::text::is_valid_utf8(raw_head)) FUZZ_CHECK(split->head == raw_head);
    // A final head states a status of 200 or more (502 standing in for none).
    FUZZ_CHECK(vorn::backend::parse_reply_head(split->head).status >= 200);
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
    check_final_start(reply);
    check_text_body(reply);
    check_split(reply);
    check_head(reply);
    if (auto split = vorn::backend::split_reply(reply)) check_head(split->head);
    return 0;
}
