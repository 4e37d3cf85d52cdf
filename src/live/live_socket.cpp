#include "live/live_socket.hpp"

#include "base/text.hpp"
#include "config/settings.hpp"
#include "live/close.hpp"
#include "live/exact_allocator.hpp"
#include "live/inbound.hpp"
#include "live/presence.hpp"
#include "live/session_grace.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <spdlog/spdlog.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <random>
#include <stdexcept>

namespace vorn::live {

namespace asio = boost::asio;
using events::EncodedEvent;
using event_subscriber::Received;

namespace {

// Messages per system call: two pieces each (frame header with the
// {"seq":N, prefix, then the shared body).
constexpr std::size_t kBatchSize = 32;
// Event text one socket takes from its session per write (at least one
// event whatever its size): all a socket that stops reading can keep alive
// beyond what the session holds.
constexpr std::size_t kBatchBytes = 256 * 1024;
// Full batches sent in one turn before other connections of the thread get theirs.
constexpr int kBatchesPerTurn = 4;
// Largest message accepted from a browser; it only ever sends small notices.
constexpr std::size_t kMaxInboundMessage = 1 << 20;
constexpr std::size_t kReadChunk = 16384;
// How long a close frame may take to go out before the socket is dropped.
constexpr std::chrono::seconds kCloseWait{5};

EncodedEvent control_message(std::string text) { return {0, std::make_shared<const std::string>(std::move(text))}; }

const EncodedEvent& lagged_message() {
    static const EncodedEvent message =
        control_message(event_subscriber::resume_failed_message(event_subscriber::kResumeLagged));
    return message;
}

EncodedEvent ping_message() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    return control_message(R"({"ts":)" + std::to_string(ms) + R"(,"type":"ping"})");
}

// `unexpected` and `state` belong to the socket, which outlives the relay (its completion holds the socket).
asio::awaitable<void> relay(InboundMessage message, std::uint64_t user_id, const AppState& state,
                            RepeatedWarning& unexpected) {
    co_await handle_inbound(state.backend, message, user_id, unexpected);
}

// A random moment within the going-away window, so that the browsers of a
// stopping instance reconnect spread out rather than all at once.
std::chrono::milliseconds going_away_delay(std::chrono::milliseconds going_away_window) {
    thread_local std::minstd_rand random{std::random_device{}()};
    const auto window = std::max<std::int64_t>(1, going_away_window.count());
    return std::chrono::milliseconds(std::uniform_int_distribution<std::int64_t>(0, window - 1)(random));
}

// Frames objects of finished writes, kept by the thread for the next ones.
std::vector<std::unique_ptr<OutgoingFrames>>& spare_frames() {
    thread_local std::vector<std::unique_ptr<OutgoingFrames>> spare;
    return spare;
}

std::unique_ptr<OutgoingFrames> take_spare_frames() {
    auto& spare = spare_frames();
    if (spare.empty()) return std::make_unique<OutgoingFrames>();
    auto frames = std::move(spare.back());
    spare.pop_back();
    return frames;
}

// Releases the bodies at once; the storage stays for reuse.
void give_back_frames(std::unique_ptr<OutgoingFrames> frames) {
    constexpr std::size_t kKept = 64;
    frames->clear();
    if (spare_frames().size() < kKept) spare_frames().push_back(std::move(frames));
}

// The server's connections all run on io_contexts: the descriptor moves to a
// socket of that context's executor type. A throw here ends only this
// connection (its coroutine is detached), never the process.
LiveStream adopt(http::UnixSocket socket) {
    const auto* executor = socket.get_executor().target<asio::io_context::executor_type>();
    if (!executor) throw std::logic_error("a live socket needs a connection on an io_context");
    LiveStream stream(*executor);
    boost::system::error_code ec;
    const auto handle = socket.release(ec);
    if (!ec) stream.assign(asio::local::stream_protocol(), handle, ec);
    if (ec) throw boost::system::system_error(ec);
    return stream;
}

}  // namespace

LiveSocket::LiveSocket(http::UnixSocket socket, std::shared_ptr<AppState> state, std::uint64_t user_id)
    : socket_(adopt(std::move(socket))),
      app_(std::move(state)),
      user_id_(user_id),
      deadlines_(SharedDeadlines::of(socket_.get_executor())),
      frames_(kMaxInboundMessage) {}

void LiveSocket::run(http::Request upgrade, std::string received, std::optional<std::uint64_t> resume_from) {
    stop_watch_ = http::process_drain().watch(socket_.get_executor(), [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->go_away_later();
    });
    asio::co_spawn(socket_.get_executor(),
                   open(shared_from_this(), std::move(upgrade), std::move(received), resume_from), asio::detached);
}

asio::awaitable<void> LiveSocket::open(std::shared_ptr<LiveSocket> self, http::Request upgrade, std::string received,
                                       std::optional<std::uint64_t> resume_from) {
    {
        // Beast answers the handshake; the connection then speaks our own framing.
        boost::beast::websocket::stream<LiveStream> handshake(std::move(self->socket_));
        auto [ec] = co_await handshake.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        self->socket_ = std::move(handshake.next_layer());
    }
    self->membership_.emplace(self->app_, self->user_id_);
    try {
        if (self->membership_->created())
            co_await mark_presence(self->app_->backend, self->app_->instance, self->user_id_, true);
    } catch (const std::exception& e) {
        spdlog::warn("user WebSocket failed user_id={} error={}", self->user_id_, text::log_value(e.what()));
    }
    // After the presence call. Events delivered since the membership
    // subscribed are in the replay and in the receiver both: drop_sent()
    // sends each once.
    if (resume_from) self->queue_resume(*resume_from);
    self->start(received);
}

void LiveSocket::queue_resume(std::uint64_t resume_from) {
    auto result = membership_->session().resume(resume_from);
    if (!result.failure.empty()) {
        queued_.push_back(control_message(event_subscriber::resume_failed_message(result.failure)));
        return;
    }
    // The browser has seen everything up to its cursor.
    last_seq_ = resume_from;
    queued_.insert(queued_.end(), std::make_move_iterator(result.events.begin()),
                   std::make_move_iterator(result.events.end()));
}

void LiveSocket::start(std::string_view received) {
    boost::system::error_code ec;
    // Reads and writes are tried at once and only wait when the socket is not ready.
    socket_.non_blocking(true, ec);
    if (ec) return finish();
    next_tick_ = std::chrono::steady_clock::now() + app_->heartbeat.ping_period;
    arm_heartbeat();
    const bool stop = state_ == State::OpeningToStop;
    state_ = State::Live;
    send_queued();
    if (state_ == State::Finished) return;
    if (stop) return close_with(kCloseGoingAway, kGoingAwayReason);
    frames_.append(received.data(), received.size());
    if (handle_frames()) wait_readable();
}

void LiveSocket::on_broadcast() {
    if (state_ != State::Listening) return;  // closing: the wake-up came after the withdrawal
    state_ = State::Live;
    send_queued();
}

// Sends what is queued, then the user's events, a batch per system call,
// until nothing is left (then it listens for the next event) or the socket
// is full (then the rest is written when it drains).
void LiveSocket::send_queued() {
    if (!live() || unsent_) return;
    thread_local std::vector<EncodedEvent> batch;
    for (int turn = 0; turn < kBatchesPerTurn; ++turn) {
        batch.clear();
        const auto from_queue = std::min(queued_.size(), kBatchSize);
        batch.insert(batch.end(), std::make_move_iterator(queued_.begin()),
                     std::make_move_iterator(queued_.begin() + static_cast<std::ptrdiff_t>(from_queue)));
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(from_queue));
        if (queued_.empty()) std::vector<EncodedEvent>().swap(queued_);

        auto status = Received::Status::Item;
        if (queued_.empty() && batch.size() < kBatchSize) {
            std::uint64_t lost = 0;  // events the socket fell too far behind for: skipped, and the browser told
            const auto room = kBatchSize - batch.size();
            const auto received_from = static_cast<std::ptrdiff_t>(batch.size());
            if (state_ == State::Listening) {
                status = membership_->receiver().try_recv_many(room, batch, lost, kBatchBytes);
            } else {
                // When this takes the last event there is (or finds none), the
                // same locked step asks for the next wake-up.
                bool listening = false;
                status = membership_->receiver().try_recv_many_and_listen(
                    room, kBatchBytes, batch, lost, shared_from_this(), socket_.get_executor(), listening);
                if (listening) state_ = State::Listening;
            }
            // The loss lies before everything this call took.
            if (lost > 0) batch.insert(batch.begin() + received_from, lagged_message());
        }
        drop_sent(batch);
        if (batch.empty() && pong_.empty()) {
            if (status == Received::Status::Closed) return finish();
            if (status == Received::Status::Item) continue;  // everything taken was sent before
            return;                                          // listening
        }
        if (!write_batch(batch) || state_ == State::Listening) return;
    }
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->send_queued(); });
}

void LiveSocket::drop_sent(std::vector<EncodedEvent>& batch) {
    std::erase_if(batch, [this](const EncodedEvent& item) {
        if (item.seq == 0) return false;  // a control message
        if (item.seq <= last_seq_) return true;
        last_seq_ = item.seq;
        return false;
    });
}

// Frames the batch (after the pending pong) and writes it with one gather
// write. True when the socket took it whole; false when the connection
// ended or the rest goes out asynchronously (holding the bodies by
// reference, never copied).
bool LiveSocket::write_batch(std::vector<EncodedEvent>& batch) {
    auto frames = take_spare_frames();
    frames->frame(batch, pong_);
    pong_.clear();
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(frames->pieces());
    message.msg_iovlen = frames->piece_count();
    ssize_t written;
    do written = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (written < 0 && errno == EINTR);
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        finish();
        return false;
    }
    if (written > 0) frames->consume(static_cast<std::size_t>(written));
    if (frames->done()) {
        give_back_frames(std::move(frames));
        return true;
    }
    unsent_ = std::move(frames);
    write_unsent();
    return false;
}

void LiveSocket::write_unsent() {
    asio::async_write(socket_, unsent_->buffers(),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                          self->unsent_.reset();
                          if (self->state_ == State::Finished) return;
                          if (ec) return self->finish();
                          if (self->state_ == State::Closing) return self->write_close();
                          self->send_queued();
                      });
}

// A fixed period, first tick skipped; a late tick fires at once.
void LiveSocket::arm_heartbeat() {
    heartbeat_ = Heartbeat::WaitingToPing;
    deadlines_.arm(*this, static_cast<std::size_t>(Lane::Ping), next_tick_);
}

void LiveSocket::await_pong() {
    heartbeat_ = Heartbeat::AwaitingPong;
    deadlines_.arm(*this, static_cast<std::size_t>(Lane::Pong),
                   std::chrono::steady_clock::now() + app_->heartbeat.pong_wait);
}

// Nothing holds the socket for its deadline: whatever else it waits for
// (the browser's next bytes, a write, the session's next event) does.
void LiveSocket::on_deadline() {
    const auto self = shared_from_this();
    if (state_ == State::Finished) return;
    if (closing()) return finish();  // the close wait is over
    switch (heartbeat_) {
    case Heartbeat::WaitingToPing:
        next_tick_ += app_->heartbeat.ping_period;
        queued_.push_back(ping_message());
        await_pong();
        send_queued();
        return;
    case Heartbeat::AwaitingPong:
        spdlog::info("WS heartbeat timeout — closing socket user_id={}", user_id_);
        return finish();
    case Heartbeat::Answered: return arm_heartbeat();
    }
}

// The wait an idle socket spends its life in.
void LiveSocket::wait_readable() {
    socket_.async_wait(
        LiveStream::wait_read,
        asio::bind_allocator(ExactAllocator<void>(), [self = shared_from_this()](boost::system::error_code ec) {
            if (self->state_ == State::Finished) return;
            if (ec) return self->finish();
            self->on_readable();
        }));
}

// Reads into a buffer of the thread: an idle connection holds none.
void LiveSocket::on_readable() {
    thread_local std::array<char, kReadChunk> chunk;
    for (;;) {
        boost::system::error_code ec;
        const auto n = socket_.read_some(asio::buffer(chunk), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec) return finish();  // end of stream or failure
        frames_.append(chunk.data(), n);
        if (!handle_frames()) return;
        if (n < chunk.size()) break;
    }
    wait_readable();
}

// Acts on every complete frame received. False when the connection ended or
// the reader waits for a typing relay (which resumes it).
bool LiveSocket::handle_frames() {
    for (;;) {
        auto next = frames_.next();
        using Kind = ClientFrameReader::Next::Kind;
        switch (next.kind) {
        case Kind::NeedMore: return true;
        case Kind::Error: close_with(next.close_code); return false;
        case Kind::Control:
            if (next.opcode == Opcode::Close) {
                close_with(answer_to_close(next.payload));
                return false;
            }
            if (next.opcode == Opcode::Ping) {
                // Only the latest ping is answered when several come before
                // the socket can write: the frame rules allow it.
                pong_ = control_frame(Opcode::Pong, next.payload);
                send_queued();
                if (state_ == State::Finished) return false;
            }
            continue;  // an unasked pong needs no answer
        case Kind::Message: break;
        }
        // Binary messages carry nothing this protocol knows: ignored.
        if (next.opcode != Opcode::Text) continue;
        if (!text::is_valid_utf8(next.payload)) {
            close_with(kCloseInvalidPayload);
            return false;
        }
        auto message = classify_inbound(next.payload);
        if (message.kind == InboundMessage::Kind::Pong) {
            if (heartbeat_ == Heartbeat::AwaitingPong) heartbeat_ = Heartbeat::Answered;
            continue;
        }
        if (message.kind == InboundMessage::Kind::Ignored) continue;
        if (!unexpected_inbound_)
            unexpected_inbound_ = std::make_unique<RepeatedWarning>("dropped unexpected inbound WS type");
        // Reading resumes when the relay is done.
        asio::co_spawn(socket_.get_executor(), relay(std::move(message), user_id_, *app_, *unexpected_inbound_),
                       [self = shared_from_this()](std::exception_ptr) {
                           if (self->state_ == State::Finished || self->closing()) return;
                           if (self->handle_frames()) self->wait_readable();
                       });
        return false;
    }
}

void LiveSocket::go_away_later() {
    auto timer =
        std::make_shared<asio::steady_timer>(socket_.get_executor(), going_away_delay(app_->going_away_window));
    timer->async_wait([self = shared_from_this(), timer](boost::system::error_code) { self->go_away(); });
}

void LiveSocket::go_away() {
    if (state_ == State::Opening)
        state_ = State::OpeningToStop;
    else if (live())
        close_with(kCloseGoingAway, kGoingAwayReason);
}

void LiveSocket::close_with(std::optional<std::uint16_t> code, std::string_view reason) {
    if (!live()) return;
    // Nothing more is sent but the close frame; a pending wake-up finds the state changed.
    if (state_ == State::Listening) membership_->receiver().stop_listening();
    state_ = State::Closing;
    close_frame_ = close_frame(code, reason);
    queued_.clear();
    pong_.clear();
    deadlines_.arm(*this, static_cast<std::size_t>(Lane::Close), std::chrono::steady_clock::now() + kCloseWait);
    if (!unsent_) write_close();
}

// The close frame goes out after the frame being written, never inside it.
// Then the sending side is shut and what the browser still sends is read
// until it closes (within the close wait): closing with unread input would
// reset the connection, and a router relaying it could drop the close frame.
void LiveSocket::write_close() {
    asio::async_write(socket_, asio::buffer(close_frame_),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                          if (self->state_ == State::Finished) return;
                          if (ec) return self->finish();
                          self->state_ = State::Draining;
                          self->socket_.shutdown(LiveStream::shutdown_send, ec);
                          self->discard_until_end();
                      });
}

void LiveSocket::discard_until_end() {
    socket_.async_wait(LiveStream::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
        if (self->state_ == State::Finished) return;
        if (ec) return self->finish();
        thread_local std::array<char, kReadChunk> scrap;
        for (;;) {
            self->socket_.read_some(asio::buffer(scrap), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec) return self->finish();  // the browser's end, or a failure
        }
        self->discard_until_end();
    });
}

// Ends the connection: drops the socket with whatever was not yet written,
// leaves the session and, when it was the last one, lets the session end
// after its grace (the user is reported offline then).
void LiveSocket::finish() {
    if (state_ == State::Finished) return;
    state_ = State::Finished;
    const auto self = shared_from_this();  // the receiver below may hold the last other handle
    stop_watch_ = {};
    boost::system::error_code ignored;
    socket_.close(ignored);
    deadlines_.cancel(*this);
    if (!membership_) return;
    if (const auto idle_mark = membership_->leave())
        end_session_after_grace(socket_.get_executor(), app_, user_id_, *idle_mark, app_->session_grace);
}

}  // namespace vorn::live
