/*
 * Accepts readers on a Unix socket and sends them published events as length-prefixed JSON frames.
 * publish first takes in waiting connections, then appends one shared frame to each reader's
 * queue, and write_next drains a queue one write at a time. Readers that leave, fail or fall too
 * far behind go through drop. Handlers hold a raw this, so the hub must outlive them.
 */
#include "event_hub.hpp"

#include "backend.hpp"

#include <boost/asio/write.hpp>
#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vb {

namespace asio = boost::asio;
using stream = asio::local::stream_protocol;

// Kept alive by the handlers that captured it, even after leaving readers_. The front of queue is
// the frame being written, and queued_bytes counts it until the write completes; probe is the
// buffer of the pending read.
struct EventHub::Reader {
    explicit Reader(stream::socket s) : sock(std::move(s)) {}
    stream::socket sock;
    std::deque<std::shared_ptr<const std::string>> queue;
    std::size_t queued_bytes = 0;
    bool writing = false;
    char probe = 0;
};

stream::acceptor bind_unix_socket(asio::any_io_executor ex, const std::string& path) {
    {
        // A socket file that someone still answers on belongs to a live
        // process: refuse to steal it.
        stream::socket probe(ex);
        boost::system::error_code ec;
        probe.connect(stream::endpoint(path), ec);
        if (!ec) throw std::runtime_error("another process is listening on " + path);
    }
    ::unlink(path.c_str());
    stream::acceptor acc(ex);
    acc.open(stream());
    // With this mask bind creates the file as 0660 at most (0777 without 0117), so it is not open
    // to others before the chmod. The mask is process-wide, hence restored right after.
    mode_t old = ::umask(0117);
    boost::system::error_code ec;
    acc.bind(stream::endpoint(path), ec);
    ::umask(old);
    if (ec) throw std::runtime_error("cannot bind " + path + ": " + ec.message());
    ::chmod(path.c_str(), 0660);
    acc.listen(asio::socket_base::max_listen_connections);
    return acc;
}

EventHub::EventHub(asio::any_io_executor ex, const std::string& path) : acceptor_(bind_unix_socket(ex, path)) {}

void EventHub::start() { accept(); }

void EventHub::accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, stream::socket sock) {
        if (!ec) {
            add_reader(std::move(sock));
        } else if (ec == asio::error::operation_aborted) {
            return;
        }
        accept();
    });
}

// A reader's connect succeeds as soon as it is queued on the listening
// socket, and it may then count on every later event; those waiting there
// are taken in before an event goes out, not when the accept handler gets
// its turn.
void EventHub::accept_waiting() {
    boost::system::error_code ec;
    // Without this the synchronous accept would block once no connection is waiting; now it
    // returns an error that ends the loop.
    acceptor_.non_blocking(true, ec);
    for (;;) {
        stream::socket sock(acceptor_.get_executor());
        acceptor_.accept(sock, ec);
        if (ec) return;
        add_reader(std::move(sock));
    }
}

void EventHub::add_reader(stream::socket sock) {
    auto r = std::make_shared<Reader>(std::move(sock));
    readers_.insert(r);
    spdlog::info("events.sock reader connected (readers={})", readers_.size());
    // Readers send nothing: a completed read means the reader left.
    r->sock.async_read_some(asio::buffer(&r->probe, 1), [this, r](boost::system::error_code, std::size_t) { drop(r); });
}

void EventHub::drop(const std::shared_ptr<Reader>& r) {
    // Both the pending read and a failed write can lead here, and closing the socket makes pending
    // handlers call again; only the first call has an effect.
    if (readers_.erase(r) == 0) return;
    boost::system::error_code ignored;
    r->sock.close(ignored);
    spdlog::info("events.sock reader gone (readers={})", readers_.size());
}

void EventHub::publish(const Event& e) {
    if (e.recipients.empty()) return;
    accept_waiting();
    std::string payload = envelope_json(e);
    auto frame = std::make_shared<std::string>();
    auto n = static_cast<std::uint32_t>(payload.size());
    frame->reserve(payload.size() + 4);
    // Big-endian length of the payload without the prefix: 300 bytes give 0, 0, 1, 44.
    frame->push_back(static_cast<char>((n >> 24) & 0xFF));
    frame->push_back(static_cast<char>((n >> 16) & 0xFF));
    frame->push_back(static_cast<char>((n >> 8) & 0xFF));
    frame->push_back(static_cast<char>(n & 0xFF));
    frame->append(payload);
    std::shared_ptr<const std::string> shared = std::move(frame);
    std::vector<std::shared_ptr<Reader>> slow;
    for (const auto& r : readers_) {
        if (r->queue.size() >= kMaxQueuedFrames || r->queued_bytes + shared->size() > kMaxQueuedBytes) {
            // Erasing from readers_ here would upset the running loop, so the drop waits.
            slow.push_back(r);
            continue;
        }
        r->queue.push_back(shared);
        r->queued_bytes += shared->size();
        if (!r->writing) write_next(r);
    }
    for (const auto& r : slow) {
        spdlog::warn("events.sock reader fell behind ({} frames, {} bytes queued); dropping it", r->queue.size(),
                     r->queued_bytes);
        drop(r);
    }
}

void EventHub::write_next(const std::shared_ptr<Reader>& r) {
    if (r->queue.empty()) {
        r->writing = false;
        return;
    }
    r->writing = true;
    // A second write started before this one ends could mix its bytes in, which the writing flag
    // prevents. The captured frame keeps the buffer alive.
    auto frame = r->queue.front();
    asio::async_write(r->sock, asio::buffer(*frame), [this, r, frame](boost::system::error_code ec, std::size_t) {
        if (ec) {
            drop(r);
            return;
        }
        if (!r->queue.empty()) {
            r->queued_bytes -= r->queue.front()->size();
            r->queue.pop_front();
        }
        write_next(r);
    });
}

}  // namespace vb
