/*
 * Finds the final answer in the raw bytes of a backend exchange and takes it apart.
 * reply_body_text and split_reply both cut at final_reply_start first and then at the next blank
 * line. A status line that cannot be read counts as 502, so a malformed reply is handled as a
 * final one, not skipped as interim. The head functions work on the text before the blank line and
 * let a caller tell whether the body arrived whole.
 */
#include "backend/reply.hpp"

#include "http/status.hpp"
#include "text.hpp"

#include <boost/beast/core/string.hpp>

#include <charconv>

namespace vorn::backend {

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The second whitespace-separated word of the line.
std::string_view second_word(std::string_view line) {
    std::string_view word;
    // On a line with a single word the second pass finds nothing, so the result is empty and
    // status_code turns it into 502.
    for (int index = 0; index < 2; ++index) {
        std::size_t start = 0;
        while (start < line.size() && is_space(line[start])) ++start;
        std::size_t end = start;
        while (end < line.size() && !is_space(line[end])) ++end;
        word = line.substr(start, end - start);
        line.remove_prefix(end);
    }
    return word;
}

// Decimal, unsigned 16-bit, one optional leading "+"; 502 otherwise or out of 100..999.
unsigned status_code(std::string_view word) {
    if (word.starts_with('+')) word.remove_prefix(1);
    std::uint16_t code = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), code);
    // Both checks are needed: "70000" overflows 16 bits and sets the error, while "200x" parses as
    // 200 but stops before the end of the word.
    if (error != std::errc() || end != word.data() + word.size()) return http::status::kBadGateway;
    return code >= 100 && code <= 999 ? code : http::status::kBadGateway;
}

unsigned head_status(std::string_view reply) {
    return status_code(second_word(reply.substr(0, reply.find('\n'))));
}

}  // namespace

std::optional<std::size_t> final_reply_start(std::string_view reply) {
    std::size_t start = 0;
    for (;;) {
        const unsigned status = head_status(reply.substr(start));
        if (status == http::status::kSwitchingProtocols) return std::nullopt;
        if (status >= 200) return start;
        // After "HTTP/1.1 100 Continue" the blank line is found at 21, so the search resumes at
        // 25, where the next status line begins.
        const std::size_t blank = reply.find(kBlankLine, start);
        if (blank == std::string_view::npos) return std::nullopt;
        start = blank + kBlankLine.size();
    }
}

// The blank line is searched in the raw bytes: a replaced sequence never
// swallows an ASCII byte, so this finds the same place as searching the
// decoded text would.
std::optional<std::string> reply_body_text(std::string reply) {
    const auto start = final_reply_start(reply);
    if (!start) return std::nullopt;
    reply.erase(0, *start);
    const std::size_t blank = reply.find(kBlankLine);
    if (blank == std::string::npos) return std::nullopt;
    reply.erase(0, blank + kBlankLine.size());
    return text::lossy_utf8(std::move(reply));
}

std::optional<SplitReply> split_reply(std::string reply) {
    const auto start = final_reply_start(reply);
    if (!start) return std::nullopt;
    reply.erase(0, *start);
    const std::size_t blank = reply.find(kBlankLine);
    if (blank == std::string::npos) return std::nullopt;
    // The head is copied out before the erase below shifts the bytes; the body is then moved and
    // stays undecoded.
    SplitReply split{.head = text::lossy_utf8(reply.substr(0, blank)), .body = {}};
    reply.erase(0, blank + kBlankLine.size());
    split.body = std::move(reply);
    return split;
}

ReplyHead parse_reply_head(std::string_view head) {
    ReplyHead parsed;
    bool first = true;
    std::size_t pos = 0;
    // The loop runs at least once, so an empty head still yields a status, 502. On the last line
    // end is head.size(), and pos becomes one more, which ends the loop.
    do {
        std::size_t end = head.find('\n', pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        pos = end + 1;
        if (first) {
            parsed.status = status_code(second_word(line));
            first = false;
            continue;
        }
        const std::size_t separator = line.find(": ");
        if (separator == std::string_view::npos) continue;
        parsed.headers.emplace_back(line.substr(0, separator), line.substr(separator + 2));
    } while (pos <= head.size());
    return parsed;
}

std::optional<std::uint64_t> stated_content_length(std::string_view head) {
    for (const auto& [name, value] : parse_reply_head(head).headers) {
        // The first Content-Length decides: when its value has anything but digits or overflows 64
        // bits, later ones are not tried.
        if (!boost::beast::iequals(name, "content-length")) continue;
        std::uint64_t length = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size()) return length;
        return std::nullopt;
    }
    return std::nullopt;
}

bool is_cut_short(std::string_view head, std::size_t body_size) {
    // No body follows these whatever length they state.
    const unsigned status = head_status(head);
    if (status == http::status::kNoContent || status == http::status::kNotModified) return false;
    const auto length = stated_content_length(head);
    // With a stated length of 10, a body of 9 bytes is cut short, while 10 or 12 bytes are not.
    return length && *length > body_size;
}

}  // namespace vorn::backend
