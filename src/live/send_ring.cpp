/*
 * Collects the writes of one thread's sockets and sends them as a batch. submit() hands each write
 * to the thread's own Ring, whose add() queues it and posts a single submit_all() for the whole
 * round. submit_all() sends the queue in slices, through io_uring or with plain sendmsg when the
 * ring could not be set up, and afterwards passes each result and its frames back to the socket.
 */
#include "live/send_ring.hpp"

#include "live/live_socket.hpp"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include <liburing.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorn::live::send_ring {

namespace {

constexpr unsigned kEntries = 1024;

// One queued write. It owns its socket and frames until the result is handed over, so the memory
// the kernel reads stays valid meanwhile.
struct Write {
    std::shared_ptr<LiveSocket> socket;
    std::unique_ptr<OutgoingFrames> frames;
    msghdr message{};
    // Stands unless a send reports something else, so a skipped or unsubmitted write reaches its
    // socket as cancelled.
    long result = -ECANCELED;
};

class Ring {
public:
    Ring() { ok_ = io_uring_queue_init(kEntries, &ring_, 0) == 0; }
    ~Ring() {
        if (ok_) io_uring_queue_exit(&ring_);
    }

    void add(std::shared_ptr<LiveSocket> socket, std::unique_ptr<OutgoingFrames> frames,
             const boost::asio::any_io_executor& executor) {
        queued_.push_back({std::move(socket), std::move(frames)});
        // A run is already posted and will take this write too.
        if (posted_) return;
        posted_ = true;
        boost::asio::post(executor, [this] { submit_all(); });
    }

private:
    io_uring ring_{};
    bool ok_ = false;
    bool posted_ = false;
    std::vector<Write> queued_;
    std::vector<Write> writing_;

    void submit_all() {
        // Cleared before the sockets are called back, so that a write they add posts a new run.
        posted_ = false;
        // New writes go to queued_, so the vector walked below doesn't grow under the loop.
        writing_.swap(queued_);
        // A slice holds no more writes than the ring has entries: 2500 writes go as 0-1024,
        // 1024-2048 and 2048-2500.
        for (std::size_t from = 0; from < writing_.size(); from += kEntries) submit(from, std::min<std::size_t>(writing_.size(), from + kEntries));
        // Results drive the sockets only now: what they write next goes to the next submission.
        for (auto& write : writing_) write.socket->on_submitted(std::move(write.frames), write.result);
        writing_.clear();
    }

    void submit(std::size_t from, std::size_t to) {
        unsigned prepared = 0;
        for (std::size_t i = from; i < to; ++i) {
            auto& write = writing_[i];
            if (write.socket->finished()) continue;  // its descriptor is closed
            // enabled() probed a different ring; this thread's own may still have failed to
            // initialise.
            if (!ok_) {
                write.result = plain_send(write);
                continue;
            }
            write.message.msg_iov = const_cast<iovec*>(write.frames->pieces());
            write.message.msg_iovlen = write.frames->piece_count();
            io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
            // MSG_DONTWAIT: a full socket answers EAGAIN at once instead of a poll inside the ring.
            io_uring_prep_sendmsg(sqe, write.socket->native_handle(), &write.message, MSG_NOSIGNAL | MSG_DONTWAIT);
            // Completions can arrive in any order; the index into writing_ leads each one back to
            // its write.
            io_uring_sqe_set_data64(sqe, i);
            ++prepared;
        }
        if (prepared == 0) return;
        int submitted = io_uring_submit_and_wait(&ring_, prepared);
        if (submitted < 0) {
            spdlog::warn("io_uring submission failed error={}", std::strerror(-submitted));
            return;  // the writes stay ECANCELED: their sockets end
        }
        for (unsigned seen = 0; seen < prepared;) {
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe(&ring_, &cqe) != 0) break;
            writing_[io_uring_cqe_get_data64(cqe)].result = cqe->res;
            io_uring_cqe_seen(&ring_, cqe);
            ++seen;
        }
    }

    static long plain_send(Write& write) {
        write.message.msg_iov = const_cast<iovec*>(write.frames->pieces());
        write.message.msg_iovlen = write.frames->piece_count();
        const auto n = ::sendmsg(write.socket->native_handle(), &write.message, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Negated errno on failure, the same form as a completion's res, so on_submitted() sees
        // one convention.
        return n < 0 ? -errno : n;
    }
};

// Only the exact value "sendmsg" skips the trial; otherwise a small ring is created and torn down
// to see whether the kernel allows it.
bool probe() {
    const char* choice = std::getenv("VORN_LIVE_WRITES");
    if (choice && std::string_view(choice) == "sendmsg") {
        spdlog::info("live socket writes: sendmsg per socket (VORN_LIVE_WRITES=sendmsg)");
        return false;
    }
    io_uring ring{};
    if (const int error = io_uring_queue_init(8, &ring, 0); error < 0) {
        spdlog::info("live socket writes: sendmsg per socket (io_uring unavailable: {})", std::strerror(-error));
        return false;
    }
    io_uring_queue_exit(&ring);
    spdlog::info("live socket writes: io_uring, one submission per I/O thread and round");
    return true;
}

}  // namespace

bool enabled() {
    static const bool on = probe();
    return on;
}

void submit(std::shared_ptr<LiveSocket> socket, std::unique_ptr<OutgoingFrames> frames,
            const boost::asio::any_io_executor& executor) {
    // One ring per thread needs no lock, but the executor must run its work on the calling thread,
    // since the posted submit_all() uses this ring.
    thread_local Ring ring;
    ring.add(std::move(socket), std::move(frames), executor);
}

}  // namespace vorn::live::send_ring
