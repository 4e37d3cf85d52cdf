/*
 * Turns a batch of events into memory pieces for one gather write and tracks how much is still
 * unsent. frame() takes over the events and builds their headers, consume() moves past what a
 * write took, and buffers() lists what is left. The pieces point into heads_ and the shared
 * bodies, so both must stay unchanged until the write is done.
 */
#include "live/outgoing_frames.hpp"

#include "live/frames.hpp"

namespace vorn::live {

namespace {

constexpr std::size_t kHeadRoom = kMaxFrameHeaderSize + 32;  // header + longest {"seq":N,

iovec piece(const char* data, std::size_t size) { return {const_cast<char*>(data), size}; }

}  // namespace

void OutgoingFrames::frame(std::vector<events::EncodedEvent>& batch, std::string_view control) {
    clear();
    // items_ was just cleared, so the swap hands the caller an empty batch.
    items_.swap(batch);
    heads_.reserve(control.size() + items_.size() * kHeadRoom);  // no reallocation below: the pieces point into it
    if (!control.empty()) {
        heads_.append(control);
        pieces_.push_back(piece(heads_.data(), control.size()));
        remaining_ += control.size();
    }
    for (const auto& message : items_) {
        const auto head_start = heads_.size();
        char header[kMaxFrameHeaderSize];
        // Number 0 goes out without a prefix: the body is the whole payload.
        if (message.seq == 0) {
            heads_.append(header, write_frame_header(header, Opcode::Text, message.body->size()));
        } else {
            const events::SeqPrefix prefix(message.seq);
            heads_.append(header,
                          write_frame_header(header, Opcode::Text, prefix.view().size() + message.body->size()));
            heads_.append(prefix.view());
        }
        pieces_.push_back(piece(heads_.data() + head_start, heads_.size() - head_start));
        pieces_.push_back(piece(message.body->data(), message.body->size()));
        remaining_ += heads_.size() - head_start + message.body->size();
    }
}

// The count must not exceed remaining_. With pieces of 10 and 50 bytes and 30 written, the first
// is passed over, the second starts 20 bytes further on, and 30 bytes remain.
void OutgoingFrames::consume(std::size_t written) {
    remaining_ -= written;
    for (; written > 0; ++first_) {
        auto& next = pieces_[first_];
        if (written < next.iov_len) {
            next.iov_base = static_cast<char*>(next.iov_base) + written;
            next.iov_len -= written;
            return;
        }
        written -= next.iov_len;
    }
}

std::vector<boost::asio::const_buffer> OutgoingFrames::buffers() const {
    std::vector<boost::asio::const_buffer> out;
    out.reserve(piece_count());
    for (auto* p = pieces(); p != pieces() + piece_count(); ++p) out.emplace_back(p->iov_base, p->iov_len);
    return out;
}

void OutgoingFrames::clear() {
    items_.clear();
    heads_.clear();
    pieces_.clear();
    first_ = 0;
    remaining_ = 0;
}

}  // namespace vorn::live
