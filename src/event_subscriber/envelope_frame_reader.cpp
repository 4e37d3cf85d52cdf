/*
 * Cuts a byte stream into length-prefixed frames inside one reused buffer. The caller reads into
 * the room from prepare(), reports the bytes with commit(), then calls next() until it gives no
 * frame. Frames are views into that buffer, so they must be used up before prepare() moves or
 * reallocates it.
 */
#include "event_subscriber/envelope_frame_reader.hpp"

#include <algorithm>
#include <cstring>

namespace vorn::event_subscriber {

std::uint32_t EnvelopeFrameReader::announced_length() const {
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + begin_);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

EnvelopeFrameReader::Next EnvelopeFrameReader::next() {
    if (pending() < kHeaderSize) return {};
    const auto length = announced_length();
    if (length > kMaxEnvelopeSize)
        return {std::nullopt, "envelope size " + std::to_string(length) + " exceeds MAX_ENVELOPE_SIZE " +
                                  std::to_string(kMaxEnvelopeSize)};
    // begin_ stays on the header, so the same length is read again once more bytes arrive.
    if (pending() < kHeaderSize + length) return {};
    std::string_view frame(data_.data() + begin_ + kHeaderSize, length);
    begin_ += kHeaderSize + length;
    return {frame, {}};
}

std::pair<char*, std::size_t> EnvelopeFrameReader::prepare() {
    // Whole frames are gone: move the unfinished one to the front.
    if (begin_ != 0) {
        std::memmove(data_.data(), data_.data() + begin_, pending());
        end_ -= begin_;
        begin_ = 0;
    }
    std::size_t needed = kHeaderSize;
    // The cap keeps the buffer at 4 + 1048576 bytes at most, whatever length is announced.
    if (pending() >= kHeaderSize) needed += std::min(announced_length(), kMaxEnvelopeSize);
    const std::size_t size = std::max(needed, kReadChunk);
    if (data_.size() < size) data_.resize(size);
    return {data_.data() + end_, data_.size() - end_};
}

}  // namespace vorn::event_subscriber
