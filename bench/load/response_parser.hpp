// Incremental HTTP/1.1 response parser for the load generator: finds the end
// of each response (Content-Length, chunked, or the end of the stream) and
// skips body bytes without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

class ResponseParser {
public:
    enum class State { Incomplete, Done, Invalid };

    // Consumes bytes of `data` up to the end of the current response.
    // `consumed` says how many were used; the rest belong to the next response.
    State feed(std::string_view data, std::size_t& consumed);
    // The peer closed the connection: completes a response framed by the close.
    State finish_at_end_of_stream();
    void reset();

    int status() const { return status_; }
    bool wants_close() const { return close_; }
    std::uint64_t body_bytes() const { return body_bytes_; }
    // Keeps the body text (off by default): the event client reads it.
    void keep_body(bool keep) { keep_body_ = keep; }
    const std::string& body() const { return body_; }

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, UntilClose, Complete };
    bool parse_head();
    void take_body(std::string_view bytes);

    Stage stage_ = Stage::Head;
    std::string line_;  // the head so far, or the current chunk-size or trailer line
    int status_ = 0;
    bool close_ = false;
    std::uint64_t remaining_ = 0;
    std::uint64_t body_bytes_ = 0;
    bool keep_body_ = false;
    std::string body_;
};

}  // namespace bench
