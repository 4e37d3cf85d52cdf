// Batched submission of the live sockets' writes with io_uring: the writes
// a thread's sockets make while it runs its queued work go to the kernel
// together in one io_uring_enter, and each result drives its socket as a
// sendmsg's would. Chosen once at start: where io_uring is unavailable (a
// kernel setting, a container's or a unit's system-call filter) or
// VORN_LIVE_WRITES=sendmsg, every socket writes with its own sendmsg.
#pragma once

#include "live/outgoing_frames.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <memory>

namespace vorn::live {

class LiveSocket;

namespace send_ring {

// Probes once and logs the choice.
bool enabled();
// Queues the frames for this thread's next submission, which runs after the
// work already queued on `executor`; calls socket->on_submitted() then.
void submit(std::shared_ptr<LiveSocket> socket, std::unique_ptr<OutgoingFrames> frames,
            const boost::asio::any_io_executor& executor);

}  // namespace send_ring
}  // namespace vorn::live
