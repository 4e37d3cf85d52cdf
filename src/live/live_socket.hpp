// A user's live-event WebSocket, from the upgraded connection to its end.
//
// One object per connection owns everything of it: the socket, the session
// membership (see live/membership.hpp) and the heartbeat. run() is the one
// step by which the route hands an upgraded connection over.
//
// The opening (WebSocket handshake, presence report, resume answer) is a
// coroutine: it runs once and reads top to bottom. The live phase that
// follows is driven by completion handlers on the socket's I/O thread,
// because it runs for hours on thousands of sockets at once: an event goes
// out with a non-blocking gather write straight from the wake-up (several
// per system call when they queue up), with no coroutine frame, operation
// allocation or scheduler hand-off per wait. It sends the heartbeat pings,
// reads the browser's frames (a ping is answered with a pong, between whole
// frames), relays its typing notices and ends the connection on the first
// failure, timeout or close. A browser's close is answered with a close
// frame, and so is a browser that breaks the protocol (see live/close.hpp);
// a socket that fell behind and lost events, like one whose session lost
// events while the events stream was down, is told with a "resume.failed"
// message so that the browser catches up. Each number goes out once, in
// order: a replay and the live stream meet without overlap.
#pragma once

#include "app_state.hpp"
#include "base/logging.hpp"
#include "config/settings.hpp"
#include "http/drain.hpp"
#include "http/message.hpp"
#include "live/frames.hpp"
#include "live/membership.hpp"
#include "live/outgoing_frames.hpp"
#include "live/shared_deadlines.hpp"
#include "sessions/broadcast_channel.hpp"

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::live {

// The connection's socket on its I/O context's own executor type: smaller
// than on the type-erased one, and so is every operation waiting on it.
using LiveStream =
    boost::asio::basic_stream_socket<boost::asio::local::stream_protocol, boost::asio::io_context::executor_type>;

class LiveSocket final : public std::enable_shared_from_this<LiveSocket>,
                         public event_subscriber::BroadcastListener,
                         private SharedDeadlines::Entry {
public:
    LiveSocket(http::UnixSocket socket, std::shared_ptr<AppState> state, std::uint64_t user_id);

    // Answers the handshake of `upgrade`, joins the user's session, reports
    // the user online when this is the first socket, sends the replay or the
    // resume failure for `resume_from`, then streams live events.
    void run(http::Request upgrade, std::string received, std::optional<std::uint64_t> resume_from);

    void on_broadcast() override;

private:
    // Where the connection is in its life. Each step only moves forward,
    // except Live and Listening, which alternate while events flow.
    enum class State : std::uint8_t {
        Opening,        // handshake, presence report and resume answer under way
        OpeningToStop,  // the same, and the process stops: close with 1001 once live
        Live,           // streaming events and reading the browser's frames
        Listening,      // live, with everything sent: the receiver calls on_broadcast()
        Closing,        // only the close frame is still to go: after the write in flight, if any
        Draining,       // close frame sent: reading the browser's rest until it closes
        Finished,
    };
    // Where the heartbeat is between two pings.
    enum class Heartbeat : std::uint8_t { WaitingToPing, AwaitingPong, Answered };
    // The lanes of the thread's shared deadlines that the socket's one deadline uses.
    enum class Lane : std::uint8_t { Ping, Pong, Close };

    LiveStream socket_;
    std::shared_ptr<AppState> app_;
    const std::uint64_t user_id_;
    std::optional<SessionMembership> membership_;  // from the handshake's success on
    SharedDeadlines& deadlines_;
    std::chrono::steady_clock::time_point next_tick_;
    ClientFrameReader frames_;
    // Made when the browser first sends a message: most sockets never do.
    std::unique_ptr<RepeatedWarning> unexpected_inbound_;
    // Sent before the next events, in order: replay, resume answer, pings.
    std::vector<events::EncodedEvent> queued_;
    // The pong for the browser's latest ping, not yet sent (empty: none);
    // it goes out before the next messages, between whole frames.
    std::string pong_;
    // The unsent rest of a write the socket could not take at once: its
    // headers and references to the session's event bodies. Set while that
    // write is in flight.
    std::unique_ptr<OutgoingFrames> unsent_;
    // The highest number sent (or the browser's cursor after a replay): an
    // event at or below it is not sent again, so a replay and the live
    // stream meet without overlap.
    std::uint64_t last_seq_ = 0;
    State state_ = State::Opening;
    Heartbeat heartbeat_ = Heartbeat::WaitingToPing;
    http::Drain::Watch stop_watch_;  // while open: the process's stop reaches this socket
    std::string close_frame_;

    bool live() const { return state_ == State::Live || state_ == State::Listening; }
    bool closing() const { return state_ == State::Closing || state_ == State::Draining; }

    static boost::asio::awaitable<void> open(std::shared_ptr<LiveSocket> self, http::Request upgrade,
                                             std::string received, std::optional<std::uint64_t> resume_from);
    void queue_resume(std::uint64_t resume_from);
    // Starts the live phase; `received` holds bytes that arrived with the handshake.
    void start(std::string_view received);
    void send_queued();
    // Drops events already sent; advances last_seq_.
    void drop_sent(std::vector<events::EncodedEvent>& batch);
    bool write_batch(std::vector<events::EncodedEvent>& batch);
    void write_unsent();
    void arm_heartbeat();
    void await_pong();
    void on_deadline() override;
    void wait_readable();
    void on_readable();
    bool handle_frames();
    // Sends a close frame (after the frame being written, if any) and ends
    // the connection once it is out, or after a bounded wait.
    void close_with(std::optional<std::uint16_t> code, std::string_view reason = {});
    // On a stop: closes with 1001 at a random moment of the going-away window.
    void go_away_later();
    void go_away();
    void write_close();
    void discard_until_end();
    void finish();
};

}  // namespace vorn::live
