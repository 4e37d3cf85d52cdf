// The events.sock reader: framing, reconnect delays, socket path, and what a
// connection's end reports.
#include "event_subscriber/subscriber.hpp"
#include "config/socket_paths.hpp"
#include "event_subscriber/envelope_frame_reader.hpp"
#include "sessions/session_map.hpp"
#include "support/fake_events_socket.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using vorn::event_subscriber::EnvelopeFrameReader;
using vorn::event_subscriber::SessionMap;
using vorn::test::frame;

// Spells out a frame header alone: four bytes, most significant first, with no payload behind
// them. 1048577, which is 0x00100001, becomes 00 10 00 01.
std::string length_only(std::uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }

// Stands still at 1, so the first event of a new session in these tests is numbered 1 and the
// expected texts can name exact numbers.
std::uint64_t frozen_clock() { return 1; }

const std::string kStopFor7 = R"({"recipients":[7],"event":{"type":"typing.stop","channel_id":5,"user_id":7}})";

TEST(ReconnectDelay, DoublesUpToThirtySeconds) {
    // Each further delay is computed from the one before it. 16 s would double to 32 s and is cut
    // to 30 s; the seventh entry shows that the limit then holds.
    std::vector<std::chrono::seconds> delays{vorn::event_subscriber::kFirstReconnectDelay};
    while (delays.size() < 7) delays.push_back(vorn::event_subscriber::next_reconnect_delay(delays.back()));
    EXPECT_EQ(delays, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
}

// After a clean end or a connection that lasted, the delays start again;
// after a connection that failed at once they keep growing.
TEST(ReconnectDelay, StartsAgainAfterACleanEndOrALastingConnection) {
    using vorn::event_subscriber::delay_after_connection;
    using vorn::event_subscriber::kFirstReconnectDelay;
    using vorn::event_subscriber::kLastingConnection;
    struct Case {
        bool clean;
        std::chrono::steady_clock::duration up;
        std::chrono::seconds expected;
    };
    // The delay in force is 8 s throughout. It comes back unchanged after a short failed
    // connection, since the doubling belongs to next_reconnect_delay. A clean end resets it even
    // at 0 s, and a failed connection of exactly kLastingConnection already counts as lasting.
    for (const auto& c : {Case{true, 0s, kFirstReconnectDelay}, Case{false, 0s, 8s}, Case{false, 2s, 8s},
                          Case{false, kLastingConnection, kFirstReconnectDelay}, Case{false, 1h, kFirstReconnectDelay}})
        EXPECT_EQ(delay_after_connection(8s, c.clean, c.up), c.expected)
            << c.clean << " " << std::chrono::duration_cast<std::chrono::seconds>(c.up).count();
}

TEST(EventsSockPath, FollowsTheEnvironment) {
    struct Case {
        const char* dir;
        const char* home;
        const char* expected;
    };
    // A null pointer stands for an unset variable, which differs from an empty one: an unset
    // directory falls back to HOME, and then to /tmp, while an empty directory is taken as given
    // and leaves a relative path.
    for (const auto& c : {Case{"/run/x", "/home/a", "/run/x/vorn_assistance/events.sock"},
                          Case{nullptr, "/home/a", "/home/a/vorn/var/sockets/vorn_assistance/events.sock"},
                          Case{nullptr, nullptr, "/tmp/vorn/var/sockets/vorn_assistance/events.sock"},
                          Case{"", "/home/a", "vorn_assistance/events.sock"}}) {
        // Both variables are set or cleared in every case, so the environment of whoever runs the
        // suite cannot change the result.
        vorn::test::ScopedEnv dir("VORN_SOCKET_DIR", c.dir), home("HOME", c.home);
        EXPECT_EQ(vorn::events_sock_path(), c.expected) << (c.dir ? c.dir : "(unset)");
    }
}

// Feeds `stream` to an EnvelopeFrameReader in pieces of `piece` bytes.
std::vector<std::string> split_frames(const std::string& stream, std::size_t piece, std::string* error = nullptr) {
    EnvelopeFrameReader reader;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < stream.size();) {
        auto [data, room] = reader.prepare();
        // A step is limited by the reader's free room, the piece size and what is left of the
        // stream. The loop advances only by this amount, so prepare() has to offer at least one
        // byte once the finished frames have been taken out.
        const auto n = std::min({room, piece, stream.size() - at});
        std::copy_n(stream.data() + at, n, data);
        reader.commit(n);
        at += n;
        // One commit can complete several frames, so they are all drained before more bytes go in.
        // Neither an error nor a frame means that the reader needs more input.
        for (auto next = reader.next();; next = reader.next()) {
            // An error ends the feeding at once; the frames completed before it are still
            // returned.
            if (!next.error.empty()) {
                if (error) *error = next.error;
                return frames;
            }
            if (!next.frame) break;
            frames.emplace_back(*next.frame);
        }
    }
    return frames;
}

TEST(EnvelopeFrameReader, SplitsTheStreamHoweverItArrives) {
    // A payload of exactly the limit must still pass; the next test covers one byte more.
    const std::string big(vorn::event_subscriber::kMaxEnvelopeSize, 'x');
    const std::string stream = frame("first") + frame("") + frame(big) + frame("last");
    // Pieces of 1 and 3 bytes cut through the length headers, 4096 spreads the big payload over
    // many commits, and the last size leaves the reader's own room as the only limit.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
        auto frames = split_frames(stream, piece);
        ASSERT_EQ(frames.size(), 4u) << "piece " << piece;
        EXPECT_EQ(frames[0], "first");
        EXPECT_EQ(frames[1], "");
        EXPECT_EQ(frames[2].size(), big.size());
        EXPECT_EQ(frames[3], "last");
    }
}

TEST(EnvelopeFrameReader, RejectsALengthAboveTheLimitBeforeItsPayload) {
    std::string error;
    // No payload byte follows the oversized length, so a reader that waited for the payload would
    // leave the error empty. The frame before it must still come out.
    auto frames = split_frames(frame("ok") + length_only(vorn::event_subscriber::kMaxEnvelopeSize + 1), 2, &error);
    EXPECT_EQ(frames, std::vector<std::string>{"ok"});
    EXPECT_EQ(error, "envelope size 1048577 exceeds MAX_ENVELOPE_SIZE 1048576");
}

// One scripted backend connection: writes each chunk, then closes.
struct ConnectionRun {
    // Empty after a clean end, otherwise the text of the error.
    std::optional<std::string> end;
    std::shared_ptr<SessionMap> sessions = std::make_shared<SessionMap>(SIZE_MAX, frozen_clock);
};

ConnectionRun run_connection(const std::vector<std::string>& chunks, SessionMap::Acquired* listener = nullptr,
                             std::shared_ptr<SessionMap> sessions = nullptr) {
    vorn::test::TempDir dir;
    const auto path = dir.path() / "events.sock";
    asio::io_context context;
    // The acceptor is listening before either coroutine starts, so the reader's connect cannot
    // come too early.
    asio::local::stream_protocol::acceptor acceptor(context, path.string());
    ConnectionRun result;
    if (sessions) result.sessions = sessions;

    // Both coroutines capture this function's locals by reference, which holds because
    // context.run() below returns before those locals are destroyed. When this one finishes, its
    // socket is destroyed and closed, and the reader sees the end of the stream.
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto socket = co_await acceptor.async_accept(asio::use_awaitable);
            for (const auto& chunk : chunks)
                co_await asio::async_write(socket, asio::buffer(chunk), asio::use_awaitable);
        },
        asio::detached);
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            result.end = co_await vorn::event_subscriber::connect_and_read(result.sessions, path);
        },
        asio::detached);
    // Returns only when both coroutines have finished, so the result is complete by then.
    context.run();
    return result;
}

TEST(ConnectAndRead, CleanEndAfterWholeFramesDeliversEveryValidEnvelope) {
    auto sessions = std::make_shared<SessionMap>(SIZE_MAX, frozen_clock);
    auto user7 = sessions->acquire(7);
    const std::string merged = frame(kStopFor7) + frame(kStopFor7);
    const std::string split = frame(kStopFor7);
    // Two frames arrive in one write, then one frame in three, cut inside its header and again
    // inside its payload. The empty frame and the one that is not JSON are well framed but
    // unreadable, and must not end the connection.
    auto run = run_connection({merged, split.substr(0, 2), split.substr(2, 9), split.substr(11), frame(""),
                               frame("not json"), frame(kStopFor7)},
                              nullptr, sessions);
    EXPECT_FALSE(run.end) << *run.end;
    // The session was open before the connection: it is told first that it may have missed events.
    auto r = user7.receiver.try_recv();
    ASSERT_EQ(r.status, vorn::event_subscriber::Received::Status::Item);
    EXPECT_EQ(r.item.seq, 0u);  // a notice, sent as it is
    EXPECT_EQ(*r.item.body, R"({"reason":"interrupted","type":"resume.failed"})");
    EXPECT_EQ(user7.session->resume(0).failure, vorn::event_subscriber::kResumeInterrupted);
    // The two unreadable frames could have been for anyone: one notice tells of both.
    std::vector<std::string> texts;
    // Notices have number 0 and are taken as they stand; numbered events go through to_text, which
    // puts the number in front.
    for (r = user7.receiver.try_recv(); r.status == vorn::event_subscriber::Received::Status::Item;
         r = user7.receiver.try_recv())
        texts.push_back(r.item.seq ? vorn::events::to_text(r.item) : *r.item.body);
    const std::string stop = R"(,"type":"typing.stop","channel_id":5,"user_id":7})";
    // The notice uses up no number: the event after it is 4, directly following 3.
    EXPECT_EQ(texts,
              (std::vector<std::string>{R"({"seq":1)" + stop, R"({"seq":2)" + stop, R"({"seq":3)" + stop,
                                        R"({"reason":"dropped","type":"resume.failed"})", R"({"seq":4)" + stop}));
    // Cursor 3 lies before the dropped notice, so its resume fails. Cursor 4 lies after it and is
    // up to date, so it succeeds with nothing to replay.
    EXPECT_EQ(user7.session->resume(3).failure, vorn::event_subscriber::kResumeDropped);
    auto replay = user7.session->resume(4);
    EXPECT_TRUE(replay.failure.empty());
    EXPECT_TRUE(replay.events.empty());
}

TEST(ConnectAndRead, OtherEndsAreErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string expected;  // empty: any error
    };
    // The first case ends two bytes into a second header, after a whole valid frame. The second
    // stops after ten bytes, with the payload begun but not complete. The third fails on the
    // length alone.
    for (const auto& c : {Case{"inside_header", {frame(kStopFor7) + std::string(2, '\0')}, ""},
                          Case{"inside_payload", {frame(kStopFor7).substr(0, 10)}, ""},
                          Case{"oversized",
                               {length_only(vorn::event_subscriber::kMaxEnvelopeSize + 1)},
                               "envelope size 1048577 exceeds MAX_ENVELOPE_SIZE 1048576"}}) {
        auto run = run_connection(c.chunks);
        ASSERT_TRUE(run.end) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(*run.end, c.expected) << c.name;
        }
    }
}

// The directory exists but holds no socket, so connecting fails. The failure has to come back as
// text, in the same way as a broken stream.
TEST(ConnectAndRead, MissingSocketIsAnError) {
    vorn::test::TempDir dir;
    asio::io_context context;
    std::optional<std::string> end;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto sessions = std::make_shared<SessionMap>();
            auto path = dir.path() / "missing.sock";
            end = co_await vorn::event_subscriber::connect_and_read(std::move(sessions), std::move(path));
        },
        asio::detached);
    context.run();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->empty());
}

TEST(FanoutToUsers, OnlyRecipientsWithASessionAndDuplicatesOnce) {
    SessionMap sessions(SIZE_MAX, frozen_clock);
    auto user9 = sessions.acquire(9);
    // User 7 has no session and user 9 is named twice. The fan-out must not create a session for
    // 7, and a second delivery to 9 would show up below as an extra text with number 2.
    auto decoded =
        vorn::events::decode_envelope(R"({"recipients":[7,9,9],"event":{"type":"channel.removed","channel_id":3}})");
    ASSERT_TRUE(decoded.envelope);
    vorn::event_subscriber::fanout_to_users(sessions, *decoded.envelope);
    EXPECT_FALSE(sessions.find(7));
    std::vector<std::string> texts;
    for (auto r = user9.receiver.try_recv(); r.status == vorn::event_subscriber::Received::Status::Item;
         r = user9.receiver.try_recv())
        texts.push_back(vorn::events::to_text(r.item));
    EXPECT_EQ(texts, (std::vector<std::string>{R"({"seq":1,"type":"channel.removed","channel_id":3})"}));
}

}  // namespace
