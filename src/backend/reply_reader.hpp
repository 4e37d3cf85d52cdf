// Reading the backend's reply with Beast's response parser, fed the bytes as
// they arrive: interim (1xx) replies are skipped, a Content-Length bounds the
// body, a chunked body is decoded, and a body without either ends when the
// backend closes the connection. Memory follows the bytes that arrived, never a
// length the backend only claims.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::backend {

// The backend's final reply.
struct BackendReply {
    unsigned status = 0;
    // Every header line in order, names and values as sent (invalid UTF-8 replaced).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;         // raw bytes, transfer coding removed
    bool read_error = false;  // reading stopped on an error; the reply was whole all the same
    bool early = false;       // came before the whole request was written: the backend refused it unread
};

class ReplyReader {
public:
    enum class State {
        NeedMore,  // the reply is not whole yet
        Done,      // take() it
        TooLarge,  // its head or body grew past the bounds
        Bad,       // not an HTTP reply, cut short, or a switch of protocols nobody asked for
    };

    explicit ReplyReader(std::size_t body_limit);
    ~ReplyReader();
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    // Room for at least `size` more bytes; commit() what was read into it.
    std::span<char> space(std::size_t size);
    State commit(std::size_t size);
    // The same, copying `bytes` in.
    State feed(std::string_view bytes);
    // The backend closed the connection (or the read failed: `read_error`).
    State end_of_stream(bool read_error = false);

    State state() const { return state_; }
    // The reply, once Done.
    BackendReply take();

private:
    struct Parsing;
    State parse();

    std::size_t body_limit_;
    std::unique_ptr<Parsing> parsing_;
    State state_ = State::NeedMore;
    bool read_error_ = false;
};

// The whole reply in `bytes`, as if the backend closed after it (tests and fuzzing).
ReplyReader::State read_reply(std::string_view bytes, std::size_t body_limit, BackendReply& reply);

}  // namespace vorn::backend
