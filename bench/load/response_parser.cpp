/*
 * Finds where each HTTP response ends in a byte stream that may be cut at any point. feed() runs a
 * state machine: it gathers the head, lets parse_head() choose the framing, then counts body bytes
 * or walks chunks until the response is complete. Partial lines and the count of bytes still due
 * live in members, so the next call resumes where the last stopped. The caller must call reset()
 * before the next response, and report a closed connection through finish_at_end_of_stream().
 */
#include "load/response_parser.hpp"

#include <algorithm>
#include <charconv>
#include <strings.h>

namespace bench {

namespace {
// The colon must follow the name directly, so a longer header that merely starts with it doesn't
// match. The size test comes first to keep the index in range.
bool header_is(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           ::strncasecmp(line.data(), name.data(), name.size()) == 0;
}
std::string_view header_value(std::string_view line) {
    line.remove_prefix(line.find(':') + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}
// Matches anywhere in the value and ignores case, so "gzip, Chunked" contains "chunked".
bool contains_word(std::string_view value, std::string_view word) {
    for (std::size_t i = 0; i + word.size() <= value.size(); ++i)
        if (::strncasecmp(value.data() + i, word.data(), word.size()) == 0) return true;
    return false;
}
}  // namespace

// Without this, a finished parser stays complete and feed() returns Done at once with nothing
// consumed. The keep_body() choice survives.
void ResponseParser::reset() {
    stage_ = Stage::Head;
    line_.clear();
    status_ = 0;
    close_ = false;
    remaining_ = 0;
    body_bytes_ = 0;
    body_.clear();
}

void ResponseParser::take_body(std::string_view bytes) {
    body_bytes_ += bytes.size();
    if (keep_body_) body_.append(bytes);
}

bool ResponseParser::parse_head() {
    std::string_view head(line_);
    // "HTTP/1.1 200 OK"
    if (head.size() < 12 || head.substr(0, 5) != "HTTP/") return false;
    std::from_chars(head.data() + 9, head.data() + 12, status_);
    const bool http10 = head.substr(5, 3) == "1.0";
    // HTTP/1.0 closes by default and 1.1 stays open; a Connection header below can override
    // either.
    close_ = http10;
    bool has_length = false;
    bool chunked = false;
    std::size_t start = head.find('\n') + 1;
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        if (header_is(line, "content-length")) {
            auto value = header_value(line);
            std::from_chars(value.data(), value.data() + value.size(), remaining_);
            has_length = true;
        } else if (header_is(line, "transfer-encoding")) {
            chunked = contains_word(header_value(line), "chunked");
        } else if (header_is(line, "connection")) {
            auto value = header_value(line);
            if (contains_word(value, "close")) close_ = true;
            if (contains_word(value, "keep-alive")) close_ = false;
        }
        start = end + 1;
    }
    // Cleared only now because `head` is a view into it, and the chunk-size lines reuse it next.
    line_.clear();
    // These statuses have no body whatever the headers say; a 304 may still state a length. After
    // them, chunked framing takes precedence over Content-Length.
    if (status_ < 200 || status_ == 204 || status_ == 304) {
        stage_ = Stage::Complete;
    } else if (chunked) {
        stage_ = Stage::ChunkSize;
    } else if (has_length) {
        stage_ = remaining_ == 0 ? Stage::Complete : Stage::Body;
    } else {
        stage_ = Stage::UntilClose;
        close_ = true;
    }
    return true;
}

ResponseParser::State ResponseParser::feed(std::string_view data, std::size_t& consumed) {
    const std::size_t total = data.size();
    auto done = [&] {
        consumed = total - data.size();
        return State::Done;
    };
    // The second condition lets a response that ends on the last byte of `data` return Done
    // instead of Incomplete.
    while (!data.empty() || stage_ == Stage::Complete) {
        switch (stage_) {
        case Stage::Head: {
            const std::size_t before = line_.size();
            line_.append(data);
            // The blank line may straddle two calls, so the search backs up three bytes. With 40
            // bytes held and the terminator found at 37, only 37 + 4 - 40 = 1 byte of `data`
            // belongs to the head.
            const std::size_t from = before >= 3 ? before - 3 : 0;
            const auto end = line_.find("\r\n\r\n", from);
            if (end == std::string::npos) {
                if (line_.size() > 64 * 1024) return State::Invalid;
                data = {};
                break;
            }
            data.remove_prefix(end + 4 - before);
            line_.resize(end + 2);
            if (!parse_head()) return State::Invalid;
            break;
        }
        case Stage::Body: {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, data.size()));
            take_body(data.substr(0, take));
            data.remove_prefix(take);
            remaining_ -= take;
            if (remaining_ == 0) stage_ = Stage::Complete;
            break;
        }
        case Stage::UntilClose:
            take_body(data);
            data = {};
            break;
        case Stage::ChunkSize:
        case Stage::Trailer: {
            const auto newline = data.find('\n');
            // Without a newline this takes all that is left, and the partial line waits for the
            // next call.
            line_.append(data.substr(0, newline));
            if (newline == std::string_view::npos) {
                data = {};
                break;
            }
            data.remove_prefix(newline + 1);
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            if (stage_ == Stage::Trailer) {
                if (line_.empty()) stage_ = Stage::Complete;
            } else {
                // Parsing stops at the first character that isn't a hex digit, so "1a;x" gives 26
                // and chunk extensions are ignored. Size 0 leads to the trailer, which ends at an
                // empty line.
                auto [end, error] = std::from_chars(line_.data(), line_.data() + line_.size(), remaining_, 16);
                if (error != std::errc()) return State::Invalid;
                stage_ = remaining_ == 0 ? Stage::Trailer : Stage::ChunkData;
            }
            line_.clear();
            break;
        }
        case Stage::ChunkData: {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, data.size()));
            take_body(data.substr(0, take));
            data.remove_prefix(take);
            remaining_ -= take;
            if (remaining_ == 0) {
                stage_ = Stage::ChunkDataEnd;
                // The counter is reused to skip the line end, even if split across calls, and
                // those bytes stay out of the body count.
                remaining_ = 2;  // the CRLF after the data
            }
            break;
        }
        case Stage::ChunkDataEnd: {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, data.size()));
            data.remove_prefix(take);
            remaining_ -= take;
            if (remaining_ == 0) stage_ = Stage::ChunkSize;
            break;
        }
        case Stage::Complete: return done();
        }
    }
    consumed = total;
    return State::Incomplete;
}

// Only a body framed by the close may end this way; in every other stage the stream stopped too
// early or between responses.
ResponseParser::State ResponseParser::finish_at_end_of_stream() {
    if (stage_ == Stage::UntilClose) {
        stage_ = Stage::Complete;
        return State::Done;
    }
    return State::Invalid;
}

}  // namespace bench
