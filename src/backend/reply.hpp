// Reading the backend's reply: the body as text for JSON-RPC, or the head and
// raw body for attachments. A reply is framed only by its first blank line;
// the backend closes the connection after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::backend {

// Where the final reply begins: interim replies (1xx) before it are skipped.
// Nothing when the backend switched protocols (101), which no exchange asks
// for, or sent no final head.
std::optional<std::size_t> final_reply_start(std::string_view reply);

// The final reply's body (everything after its first CR LF CR LF), as lossy
// UTF-8 (text::lossy_utf8); nothing without one.
std::optional<std::string> reply_body_text(std::string reply);

// The final reply split at its blank line.

struct SplitReply {
    std::string head;  // lossy UTF-8, without the blank line
    std::string body;  // raw bytes
    bool early = false;  // BackendReply::early: the backend refused the request before taking it in
};
std::optional<SplitReply> split_reply(std::string reply);

struct ReplyHead {
    unsigned status = 0;  // 502 when the status line carries no code in 100..999
    std::vector<std::pair<std::string, std::string>> headers;  // in order, verbatim
};
ReplyHead parse_reply_head(std::string_view head);

// The body length a head states in its Content-Length (decimal digits only);
// nothing without one.
std::optional<std::uint64_t> stated_content_length(std::string_view head);

// Whether the body falls short of the head's stated length: the backend went
// away mid-reply, and what arrived must not pass for the answer. A reply
// without a length is taken as whole, and so is a 204 or 304, which has no body.
bool is_cut_short(std::string_view head, std::size_t body_size);

}  // namespace vorn::backend
