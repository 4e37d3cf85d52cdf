// Splits the backend's event stream into frames: a 4-byte big-endian length,
// then that many bytes of payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::event_subscriber {

inline constexpr std::uint32_t kMaxEnvelopeSize = 1048576;

class EnvelopeFrameReader {
public:
    struct Next {
        std::optional<std::string_view> frame;  // valid until the next prepare()
        std::string error;                      // set when the announced length is too large
    };

    // Room for the next read: at least what the frame being read still needs.
    std::pair<char*, std::size_t> prepare();
    void commit(std::size_t bytes) { end_ += bytes; }
    // The next whole frame, if one has arrived.
    Next next();
    // Bytes of a frame not yet complete.
    std::size_t pending() const { return end_ - begin_; }

private:
    static constexpr std::size_t kHeaderSize = 4;
    static constexpr std::size_t kReadChunk = 64 * 1024;

    std::vector<char> data_;
    std::size_t begin_ = 0;  // first byte not yet returned
    std::size_t end_ = 0;    // end of the bytes read

    std::uint32_t announced_length() const;
};

}  // namespace vorn::event_subscriber
