// Faults on the live-event path, against the real binary: the events stream
// cut in the middle of a frame or flooded with garbage, a socket that stops
// reading while thousands of events flow, cursors of sessions that ended,
// and the closing handshake with browsers that break the protocol.
#include "integration/live_fixture.hpp"

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

using namespace vorn::test;
using namespace vorn::test::live;
using namespace std::chrono_literals;

constexpr std::string_view kInterrupted = R"({"reason":"interrupted","type":"resume.failed"})";
constexpr std::string_view kDropped = R"({"reason":"dropped","type":"resume.failed"})";
constexpr std::string_view kLagged = R"({"reason":"lagged","type":"resume.failed"})";
constexpr std::string_view kTooOld = R"({"reason":"too_old","type":"resume.failed"})";

// The events stream is cut inside a frame and the subscriber reconnects:
// every socket that was open is told, before the next event, that it may
// have missed events; the half frame reaches nobody; a resume from before
// the cut fails while one from after it is served.
TEST_F(LiveEvents, AfterTheStreamIsCutEveryOpenSocketIsToldBeforeTheNextEvent) {
    start();
    auto alice = connect(7, "alice");
    auto bob = connect(8, "bob");
    ASSERT_TRUE(wait_for_open_sockets(2));
    events_.send_frame(stop_event("[7,8]"));
    const auto cursor = seq_of(alice->read_text());
    const auto bob_cursor = seq_of(bob->read_text());
    ASSERT_NE(cursor, 0u);

    interrupt_events([&] {
        events_.send_raw(frame(stop_event("[7,8]", 9)).substr(0, 20));
        events_.close_connection();
    });
    EXPECT_TRUE(logged("events.sock reader exited, reconnecting error=events.sock closed in the middle of a frame"));
    events_.send_frame(stop_event("[7,8]", 6));
    EXPECT_EQ(alice->read_text(), kInterrupted);
    EXPECT_EQ(alice->read_text(), stop_text(cursor + 1, 6));
    EXPECT_EQ(bob->read_text(), kInterrupted);
    EXPECT_EQ(bob->read_text(), stop_text(bob_cursor + 1, 6));

    auto from_before = connect(7, "alice", "?resume_from=" + std::to_string(cursor));
    EXPECT_EQ(from_before->read_text(), kInterrupted);
    auto from_after = connect(7, "alice", "?resume_from=" + std::to_string(cursor + 1));
    ASSERT_TRUE(wait_for_open_sockets(4));
    events_.send_frame(stop_event("[7]"));
    EXPECT_EQ(from_after->read_text(), stop_text(cursor + 2));
}

// Garbage on the events stream is dropped frame by frame: the valid frames
// among it arrive in order with unbroken numbers; a length above the limit
// ends only that connection, and the socket is told after the reconnect.
TEST_F(LiveEvents, AFloodOfMalformedFramesIsDroppedFrameByFrame) {
    constexpr int kRounds = 200;
    start();
    auto alice = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(1));
    const std::vector<std::string> garbage = {
        "",
        "not json",
        "{}",
        "\xff\xfe{",
        R"({"recipients":[7]})",
        R"({"recipients":[7],"event":{"type":"no.such.kind"}})",
        R"({"recipients":[-7],"event":{"type":"typing.stop","channel_id":5,"user_id":7}})",
        R"({"recipients":[7],"event":{"type":"typing.stop","channel_id":5,"user_id":1.5}})",
        R"({"recipients":[7],"event":{"type":"typing.stop","channel_id":5,"user_id":7}} trailing)",
        std::string(5000, '['),
    };
    std::string flood;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& g : garbage) flood += frame(g);
        flood += frame(stop_event("[7]", round));
    }
    events_.send_raw(flood);
    // Each round's drops are told once, before its event.
    ASSERT_EQ(alice->read_text(), kDropped);
    const auto first = seq_of(alice->read_text());
    ASSERT_NE(first, 0u);
    for (int round = 1; round < kRounds; ++round) {
        ASSERT_EQ(alice->read_text(), kDropped) << round;
        ASSERT_EQ(alice->read_text(), stop_text(first + round, round));
    }
    EXPECT_TRUE(logged("malformed envelope on events.sock; dropping error="));

    interrupt_events([&] { events_.send_raw(std::string("\x00\x10\x00\x01", 4)); });
    EXPECT_TRUE(logged("error=envelope size 1048577 exceeds MAX_ENVELOPE_SIZE 1048576"));
    events_.send_frame(stop_event("[7]"));
    EXPECT_EQ(alice->read_text(), kInterrupted);
    EXPECT_EQ(alice->read_text(), stop_text(first + kRounds));
}

// A tab saw some events and dropped; its session ended; the next session of
// the user (in this run, or in the next run of the service) handed out more
// numbers than the tab's cursor. The tab's resume fails instead of landing
// in the new numbering.
TEST_F(LiveEvents, ACursorOfAnEndedSessionIsAnsweredWithResumeFailed) {
    start();
    for (int run = 0; run < 2; ++run) {
        std::uint64_t cursor = 0;
        {
            auto tab_a = connect(7, "alice");
            ASSERT_TRUE(wait_for_open_sockets(1));
            for (int i = 0; i < 5; ++i) events_.send_frame(stop_event("[7]"));
            for (int i = 0; i < 5; ++i) cursor = seq_of(tab_a->read_text());
            ASSERT_NE(cursor, 0u);
            tab_a->close();
        }
        ASSERT_TRUE(wait_for_open_sockets(0));
        if (run == 0) ASSERT_TRUE(wait_for_offline_reports(1));  // the session has ended
        if (run == 1) start();  // the service restarted: a new process, a new map of sessions
        for (int i = 0; i < 5; ++i) events_.send_frame(stop_event("[7]"));  // to nobody

        auto tab_b = connect(7, "alice");
        ASSERT_TRUE(wait_for_open_sockets(1));
        for (int i = 0; i < 8; ++i) events_.send_frame(stop_event("[7]"));
        for (int i = 0; i < 8; ++i) ASSERT_GT(seq_of(tab_b->read_text()), cursor + 1);

        auto tab_a = connect(7, "alice", "?resume_from=" + std::to_string(cursor));
        EXPECT_EQ(tab_a->read_text(), kTooOld) << "run " << run;
        tab_b->close();
        tab_a->close();
        ASSERT_TRUE(wait_for_open_sockets(0));
    }
}

// Reads one socket in its own thread and records what arrives.
struct Consumer {
    std::unique_ptr<EventsWsClient> socket;
    std::mutex& mutex;
    std::condition_variable& changed;
    std::vector<std::string> texts;
    int events = 0;
    std::thread thread;

    void run(int until) {
        thread = std::thread([this, until] {
            for (;;) {
                auto text = socket->read_text();
                std::lock_guard lock(mutex);
                if (!text) break;
                if (seq_of(text) != 0) ++events;
                texts.push_back(std::move(*text));
                changed.notify_all();
                if (events == until) break;
            }
            changed.notify_all();
        });
    }
};

std::optional<long> resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return std::nullopt;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string message_event(int id, const std::string& padding) {
    return R"({"recipients":[7,8],"event":{"type":"message.created","message":{"content":")" + padding + R"(","id":)" +
           std::to_string(id) + "}}}";
}

int message_id(const std::string& text) { return std::stoi(text.substr(text.rfind(R"("id":)") + 5)); }

// One of alice's sockets stops reading while 10,000 events of 6 KB flow to
// alice and bob. Alice's other socket and bob's receive every event in order;
// the idle one loses the oldest, is told so at the gap, and then holds no
// more than the session's byte bound; the service's memory does not grow
// with the events held for it (without the bound: 1,024 of them, 6 MB).
TEST_F(LiveEvents, ASocketThatStopsReadingLosesTheOldestAndNobodyElseNotices) {
    constexpr int kEvents = 10000;
    constexpr std::size_t kRetain = 256 * 1024;
    const std::string padding(6000, 'p');
    // No heartbeat pings in the middle of the counts, however slow the machine.
    start({{"VORN_SESSION_RETAIN_BYTES", std::to_string(kRetain)}, {"VORN_WS_PING_PERIOD_MS", "3600000"}});
    auto idle = connect(7, "alice");
    std::mutex mutex;
    std::condition_variable changed;
    Consumer alice{connect(7, "alice"), mutex, changed};
    Consumer bob{connect(8, "bob"), mutex, changed};
    ASSERT_TRUE(wait_for_open_sockets(3));
    alice.run(kEvents);
    bob.run(kEvents);

    // Paced to the readers, which must never fall behind by more than the
    // kernel's socket buffer and the byte bound hold (about 40 events each).
    auto send_until = [&](int from, int to) {
        for (int id = from; id < to; ++id) {
            events_.send_frame(message_event(id, padding));
            if (id % 10 != 9) continue;
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return alice.events > id - 20 && bob.events > id - 20; }));
        }
    };
    send_until(0, 500);  // warm-up: the allocator's pools and the socket buffers fill
    const auto before = resident_kb(service_->process().pid());
    send_until(500, kEvents);
    alice.thread.join();
    bob.thread.join();
    const auto after = resident_kb(service_->process().pid());

    for (auto* consumer : {&alice, &bob}) {
        ASSERT_EQ(consumer->events, kEvents);
        const auto& texts = consumer->texts;
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(kEvents));  // no notice: it never lagged
        for (int id = 0; id < kEvents; ++id) {
            ASSERT_EQ(message_id(texts[id]), id);
            if (id > 0) ASSERT_EQ(seq_of(texts[id]), seq_of(texts[id - 1]) + 1);
        }
    }
    if (!kSanitized) {
        ASSERT_TRUE(before && after);
        EXPECT_LT(*after - *before, 3 * 1024) << "KB";
    }

    // The idle socket: what the kernel and the socket's own write held, then
    // the notice, then at most the byte bound's worth of the newest events.
    std::vector<int> ids;
    std::size_t notice_at = 0;
    while (ids.empty() || ids.back() != kEvents - 1) {
        auto text = idle->read_text();
        ASSERT_TRUE(text);
        if (*text == kLagged) {
            ASSERT_EQ(notice_at, 0u) << "one gap, one notice";
            notice_at = ids.size();
            continue;
        }
        ids.push_back(message_id(*text));
    }
    ASSERT_GT(notice_at, 0u);
    for (std::size_t i = 1; i < ids.size(); ++i)
        if (i != notice_at) ASSERT_EQ(ids[i], ids[i - 1] + 1) << i;
    EXPECT_GT(ids[notice_at], ids[notice_at - 1] + 1);
    EXPECT_LE(ids.size() - notice_at, kRetain / padding.size() + 1);
}

// A hundred of alice's sockets stop reading while events of 1 MiB reach her
// other sockets. What a stalled socket could not send is the session's
// shared event text, not a copy of its own: the service's memory grows by
// about what the session holds, not by a megabyte per stalled socket.
TEST_F(LiveEvents, SocketsThatStopReadingShareTheEventsTheyCouldNotSend) {
    constexpr int kStalled = 100;
    constexpr int kReaders = 4;
    constexpr int kEvents = 6;
    const std::string padding((1 << 20) - 200, 'p');  // the largest envelope events.sock takes is 1 MiB
    start({{"VORN_WS_PING_PERIOD_MS", "3600000"}});
    std::vector<std::unique_ptr<EventsWsClient>> stalled;
    for (int i = 0; i < kStalled; ++i) stalled.push_back(connect(7, "alice"));
    std::mutex mutex;
    std::condition_variable changed;
    // Connected one after another, the readers land on every I/O thread.
    std::vector<std::unique_ptr<Consumer>> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.push_back(std::make_unique<Consumer>(Consumer{connect(7, "alice"), mutex, changed}));
    Consumer bob{connect(8, "bob"), mutex, changed};
    ASSERT_TRUE(wait_for_open_sockets(kStalled + kReaders + 1));

    // Warm-up: one event of the same size through the decoder and a socket.
    bob.run(1);
    events_.send_frame(R"({"recipients":[8],"event":{"type":"message.created","message":{"content":")" + padding +
                       R"(","id":0}}})");
    bob.thread.join();
    ASSERT_EQ(bob.events, 1);
    const auto before = resident_kb(service_->process().pid());

    for (auto& reader : readers) reader->run(kEvents);
    for (int id = 1; id <= kEvents; ++id)
        events_.send_frame(R"({"recipients":[7],"event":{"type":"message.created","message":{"content":")" + padding +
                           R"(","id":)" + std::to_string(id) + "}}}");
    // Every stalled socket was woken for the first event in the same task
    // of its thread as a reader, and tried to send it then.
    for (auto& reader : readers) {
        reader->thread.join();
        ASSERT_EQ(reader->events, kEvents);
    }
    const auto after = resident_kb(service_->process().pid());
    if (kSanitized) GTEST_SKIP() << "resident memory is not the program's own under a sanitizer";
    ASSERT_TRUE(before && after);
    // The session holds the six events (6 MiB); a copy per socket would add 80 MiB.
    EXPECT_LT(*after - *before, 24 * 1024) << "KB";
}

// A raw WebSocket client: masked frames out, the server's frames read back.
class RawWebSocket {
public:
    explicit RawWebSocket(const std::filesystem::path& ui) : connection_(ui) {
        connection_.send(make_request("GET", "/ws/user/7",
                                      {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "X-Vorn-User: alice"}));
        status = connection_.read_reply().status;
    }

    static std::string frame(std::uint8_t first, std::string_view payload, bool masked = true) {
        std::string out(1, static_cast<char>(first));
        const char mask = masked ? '\x80' : '\0';
        if (payload.size() <= 125) {
            out += static_cast<char>(mask | static_cast<char>(payload.size()));
        } else {
            out += static_cast<char>(mask | 126);
            out += static_cast<char>(payload.size() >> 8);
            out += static_cast<char>(payload.size() & 0xFF);
        }
        const char key[4] = {0x0F, 0x1E, 0x2D, 0x3C};
        if (masked) out.append(key, 4);
        for (std::size_t i = 0; i < payload.size(); ++i)
            out += static_cast<char>(payload[i] ^ (masked ? key[i % 4] : 0));
        return out;
    }

    void send(std::string_view bytes) { connection_.send(bytes); }

    // Opcode and payload of the next frame from the server; nullopt at the end.
    std::optional<std::pair<int, std::string>> read_frame() {
        std::string head;
        if (!read_exactly(2, head)) return std::nullopt;
        std::size_t length = static_cast<unsigned char>(head[1]) & 0x7F;
        if (length >= 126) {
            std::string extended;
            if (!read_exactly(length == 126 ? 2 : 8, extended)) return std::nullopt;
            length = 0;
            for (char c : extended) length = (length << 8) | static_cast<unsigned char>(c);
        }
        std::string payload;
        if (!read_exactly(length, payload)) return std::nullopt;
        return std::make_pair(static_cast<unsigned char>(head[0]) & 0x0F, payload);
    }

    // True when the server closed its end.
    bool ended() {
        char byte;
        return ::recv(connection_.fd(), &byte, 1, 0) == 0;
    }

    unsigned status = 0;

private:
    bool read_exactly(std::size_t size, std::string& out) {
        out.resize(size);
        for (std::size_t got = 0; got < size;) {
            const auto n = ::recv(connection_.fd(), out.data() + got, size - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    UnixConnection connection_;
};

std::string close_payload(std::optional<std::uint16_t> code, std::string_view reason = {}) {
    if (!code) return {};
    std::string out{static_cast<char>(*code >> 8), static_cast<char>(*code & 0xFF)};
    return out.append(reason);
}

// What the browser sends, and the close frame the service answers with
// before it closes the connection. Pings are not answered.
TEST_F(LiveEvents, EveryEndOfAConnectionIsAnsweredWithACloseFrame) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint16_t> code;     // nullopt: a close frame without a code
        std::optional<std::string> pong = {};  // the pong expected before the close frame
    };
    using WS = RawWebSocket;
    const std::vector<Case> cases = {
        {"close_is_echoed", WS::frame(0x88, close_payload(1000, "bye")), 1000},
        {"close_going_away", WS::frame(0x89, "ping") + WS::frame(0x88, close_payload(1001)), 1001, "ping"},
        {"close_without_code", WS::frame(0x88, ""), std::nullopt},
        {"close_of_one_byte", WS::frame(0x88, "x"), 1002},
        {"close_with_a_reserved_code", WS::frame(0x88, close_payload(1005)), 1002},
        {"close_reason_not_utf8", WS::frame(0x88, close_payload(1000, "\xff")), 1007},
        {"text_not_utf8", WS::frame(0x81, "{\"type\":\"pong\xc3\x28\"}"), 1007},
        {"text_with_a_surrogate", WS::frame(0x81, "\xed\xa0\x80"), 1007},
        {"unmasked_frame", WS::frame(0x81, R"({"type":"pong"})", false), 1002},
        {"reserved_bits", WS::frame(0xC1, "x"), 1002},
        {"unknown_opcode", WS::frame(0x83, "x"), 1002},
        {"fragmented_ping", WS::frame(0x09, "x"), 1002},
        {"continuation_first", WS::frame(0x80, "x"), 1002},
        {"message_above_the_limit", std::string("\x82\xFF\x00\x00\x00\x00\x00\x20\x00\x00", 10) + "keys", 1009},
    };
    start();
    for (const auto& c : cases) {
        RawWebSocket ws(ui());
        ASSERT_EQ(ws.status, 101u) << c.name;
        ws.send(c.bytes);
        auto reply = ws.read_frame();
        ASSERT_TRUE(reply) << c.name;
        if (c.pong) {
            EXPECT_EQ(*reply, std::make_pair(0xA, *c.pong)) << c.name;
            reply = ws.read_frame();
            ASSERT_TRUE(reply) << c.name;
        }
        EXPECT_EQ(reply->first, 0x8) << c.name;  // a close frame, and nothing else
        EXPECT_EQ(reply->second, close_payload(c.code)) << c.name;
        EXPECT_TRUE(ws.ended()) << c.name;
    }
    EXPECT_TRUE(wait_for_open_sockets(0));
}

// A bound that is not a whole number of bytes stops the start with a clear
// error, rather than leaving the sessions unbounded or bounded by a guess.
TEST(LiveSettings, ARetainBoundThatIsNotANumberStopsTheStart) {
    for (const char* value : {"8MB", "0", ""}) {
        TempDir dir;
        ChildProcess process(
            ProcessOptions{.env = {{"VORN_SOCKET_DIR", dir.path().string()}, {"VORN_SESSION_RETAIN_BYTES", value}}});
        EXPECT_EQ(process.wait_exit(), 1) << value;
        EXPECT_TRUE(
            process.stderr_text().starts_with("Error: VORN_SESSION_RETAIN_BYTES must be a whole number of at least 1"))
            << process.stderr_text();
    }
}

// A heartbeat setting that is not a whole number stops the start like every
// other setting, rather than falling back to the default unnoticed.
TEST(LiveSettings, ABadHeartbeatSettingStopsTheStart) {
    for (const char* variable : {"VORN_WS_PING_PERIOD_MS", "VORN_WS_PONG_WAIT_MS"}) {
        TempDir dir;
        ChildProcess process(ProcessOptions{.env = {{"VORN_SOCKET_DIR", dir.path().string()}, {variable, "25s"}}});
        EXPECT_EQ(process.wait_exit(), 1) << variable;
        EXPECT_TRUE(process.stderr_text().starts_with(std::string("Error: ") + variable +
                                                      " must be a whole number of at least 1, not \"25s\""))
            << process.stderr_text();
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "vorn_assistance" / "ui.sock")) << variable;
    }
}

}  // namespace

namespace {

// One user's burst cannot take all the memory: above the bound for all
// sessions the largest session gives up its oldest events, and a resume that
// needed them is told; a small session beside it keeps its replay.
TEST_F(LiveEvents, ABurstForOneUserGivesWayWithinTheBoundForAll) {
    start({{"VORN_ALL_SESSIONS_RETAIN_BYTES", "262144"}});
    auto alice = connect(7, "alice");
    auto bob = connect(8, "bob");
    ASSERT_TRUE(wait_for_open_sockets(2));
    events_.send_frame(stop_event("[8]"));
    const auto bobs = seq_of(bob->read_text());
    ASSERT_NE(bobs, 0u);

    events_.send_frame(stop_event("[7]"));
    const auto before_burst = seq_of(alice->read_text());
    ASSERT_NE(before_burst, 0u);

    const std::string text(60000, 'x');
    const std::string burst =
        R"({"recipients":[7],"event":{"type":"message.created","message":{"t":")" + text + "\"}}}";
    for (int i = 0; i < 10; ++i) events_.send_frame(burst);
    events_.send_frame(stop_event("[7]", 6));
    // The socket reads as it goes; what was dropped before it read it, it is told of.
    for (auto message = alice->read_text();; message = alice->read_text()) {
        ASSERT_TRUE(message);
        if (seq_of(message) == 0) EXPECT_EQ(*message, R"({"reason":"lagged","type":"resume.failed"})");
        if (*message == stop_text(seq_of(message), 6)) break;
    }

    auto resumed = connect(7, "alice", "?resume_from=" + std::to_string(before_burst));
    EXPECT_EQ(resumed->read_text(), kTooOld);
    auto bob_again = connect(8, "bob", "?resume_from=" + std::to_string(bobs - 1));
    EXPECT_EQ(bob_again->read_text(), stop_text(bobs));
}

}  // namespace
