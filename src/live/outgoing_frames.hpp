// The frames of one gather write to a live socket: their headers (each with
// the event's {"seq":N, prefix) in one small block of their own, and
// references to the event bodies the user's session shares with every other
// socket. A write the socket takes only in part keeps this object until the
// rest is out: what a stalled socket holds is its headers, never a copy of
// the bodies.
#pragma once

#include "events/events.hpp"

#include <boost/asio/buffer.hpp>

#include <sys/uio.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::live {

class OutgoingFrames {
public:
    // Frames `batch` as text messages after `control`, a whole control
    // frame (a pong) or nothing; takes the batch's items (and leaves `batch`
    // empty) and copies `control`.
    void frame(std::vector<events::EncodedEvent>& batch, std::string_view control = {});
    // Drops the first `written` bytes.
    void consume(std::size_t written);
    bool done() const { return remaining_ == 0; }
    std::size_t remaining() const { return remaining_; }
    // The pieces still to write, for sendmsg.
    const iovec* pieces() const { return pieces_.data() + first_; }
    std::size_t piece_count() const { return pieces_.size() - first_; }
    // The same pieces for Asio's writes.
    std::vector<boost::asio::const_buffer> buffers() const;
    void clear();

private:
    std::vector<events::EncodedEvent> items_;  // keeps the bodies alive while they are written
    std::string heads_;
    std::vector<iovec> pieces_;
    std::size_t first_ = 0;  // pieces before it are written
    std::size_t remaining_ = 0;
};

}  // namespace vorn::live
