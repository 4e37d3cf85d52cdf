// The live-event path end to end: a fake events.sock and rpc.sock, the real
// service, and WebSocket clients over its Unix socket.
#include "integration/live_fixture.hpp"

#include "live/presence_lease.hpp"

#include <unistd.h>

#include <algorithm>

namespace {

using namespace vorn::test;
using namespace vorn::test::live;
using namespace std::chrono_literals;

std::string host_name() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST_F(LiveEvents, EachUserHasItsOwnNumbersSharedByAllItsSockets) {
    start();
    auto alice1 = connect(7, "alice");
    auto alice2 = connect(7, "alice");
    auto bob = connect(8, "bob");
    ASSERT_TRUE(wait_for_open_sockets(3));

    events_.send_frame(stop_event("[7,8,9]"));
    events_.send_frame(stop_event("[7]", 6));
    const auto first = alice1->read_text();
    const auto alice = seq_of(first);
    EXPECT_EQ(first, stop_text(alice));
    EXPECT_EQ(alice1->read_text(), stop_text(alice + 1, 6));
    EXPECT_EQ(alice2->read_text(), stop_text(alice));
    EXPECT_EQ(alice2->read_text(), stop_text(alice + 1, 6));
    const auto bobs = bob->read_text();
    const auto bob_first = seq_of(bobs);
    EXPECT_EQ(bobs, stop_text(bob_first));

    // An event that cannot be read is dropped, and its recipients told; the stream goes on.
    events_.send_frame(R"({"recipients":[8,8],"event":{"type":"no.such.kind"}})");
    events_.send_frame(stop_event("[8,8]"));
    EXPECT_EQ(bob->read_text(), R"({"reason":"dropped","type":"resume.failed"})");
    EXPECT_EQ(bob->read_text(), stop_text(bob_first + 1));
    EXPECT_TRUE(logged("malformed envelope on events.sock; dropping error="));
    // Each user once, and fields of the backend's own pass through.
    events_.send_frame(R"({"recipients":[7,8,7],"event":{"type":"typing.start","channel_id":5,"user_id":9,)"
                       R"("user_name":"C","thread_id":40}})");
    const std::string start_body =
        R"(,"type":"typing.start","channel_id":5,"user_id":9,"user_name":"C","thread_id":40})";
    EXPECT_EQ(bob->read_text(), R"({"seq":)" + std::to_string(bob_first + 2) + start_body);
    EXPECT_EQ(alice1->read_text(), R"({"seq":)" + std::to_string(alice + 2) + start_body);
    events_.send_frame(stop_event("[7]", 9));
    EXPECT_EQ(alice1->read_text(), stop_text(alice + 3, 9));
}

// The first socket stays open throughout, which keeps the session and its stored events alive for
// the second one to resume from.
TEST_F(LiveEvents, ResumeReplaysWhileAnotherSocketHoldsTheSession) {
    start();
    auto first = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(1));
    for (int i = 0; i < 3; ++i) events_.send_frame(stop_event("[7]"));
    const auto one = first->read_text();
    // With base one below the first number, the three events are base+1 to base+3, and the loop
    // below can count from 2.
    const auto base = seq_of(one) - 1;
    ASSERT_EQ(one, stop_text(base + 1));
    for (int seq = 2; seq <= 3; ++seq) ASSERT_EQ(first->read_text(), stop_text(base + seq));

    // The cursor names the last event already seen, so replay starts one after it: resuming from
    // base+1 yields base+2 and base+3, then live events.
    auto resumed = connect(7, "alice", "?resume_from=" + std::to_string(base + 1));
    EXPECT_EQ(resumed->read_text(), stop_text(base + 2));
    EXPECT_EQ(resumed->read_text(), stop_text(base + 3));
    ASSERT_TRUE(wait_for_open_sockets(2));
    events_.send_frame(stop_event("[7]"));
    EXPECT_EQ(resumed->read_text(), stop_text(base + 4));
    // The first socket goes from base+3 straight to base+4, so the replay went to the resuming
    // socket only.
    EXPECT_EQ(first->read_text(), stop_text(base + 4));

    // A cursor beyond every number handed out: the browser missed events of an earlier session.
    auto ahead = connect(7, "alice", "?resume_from=" + std::to_string(base + 9));
    // base+4 is the highest number so far, so base+9 can't be resumed. The refusal is a message,
    // not a close: the same socket then receives base+5 live.
    EXPECT_EQ(ahead->read_text(), R"({"reason":"too_old","type":"resume.failed"})");
    ASSERT_TRUE(wait_for_open_sockets(3));
    events_.send_frame(stop_event("[7]"));
    EXPECT_EQ(ahead->read_text(), stop_text(base + 5));
}

TEST_F(LiveEvents, PresenceForFirstAndLastSocketAndNoBufferAfterTheSessionEnded) {
    start();
    auto a = connect(7, "alice");
    ASSERT_TRUE(wait_for_calls("presence.mark_connection", 1));
    auto b = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(2));
    events_.send_frame(stop_event("[7]"));
    const auto seen = a->read_text();
    const auto cursor = seq_of(seen);
    ASSERT_EQ(seen, stop_text(cursor));

    a->close();
    ASSERT_TRUE(wait_for_open_sockets(1));
    b->close();
    ASSERT_TRUE(wait_for_open_sockets(0));
    ASSERT_TRUE(wait_for_calls("presence.mark_connection", 2));
    // The reports name the instance: the host and the service's socket.
    const auto instance = R"("instance":")" + vorn::live::instance_name(host_name(), ui()) + "\",";
    EXPECT_EQ(calls("presence.mark_connection"),
              (std::vector<std::string>{
                  R"({"id":1,"jsonrpc":"2.0","method":"presence.mark_connection","params":{"caller_id":7,)" + instance +
                      R"("online":true,"user_id":7}})",
                  R"({"id":1,"jsonrpc":"2.0","method":"presence.mark_connection","params":{"caller_id":7,)" + instance +
                      R"("online":false,"user_id":7}})"}));

    auto again = connect(7, "alice", "?resume_from=" + std::to_string(cursor));
    EXPECT_EQ(again->read_text(), R"({"reason":"no_buffer","type":"resume.failed"})");
    ASSERT_TRUE(wait_for_open_sockets(1));
    events_.send_frame(stop_event("[7]"));
    // A new session, numbered past every number of the one that ended.
    const auto fresh = again->read_text();
    EXPECT_GT(seq_of(fresh), cursor + 1);
    EXPECT_EQ(fresh, stop_text(seq_of(fresh)));
}

struct Refusal {
    const char* name;
    bool dev_mode;
    std::string target;
    std::optional<std::string> identity;  // nullopt: no header
    unsigned status;                      // 101: accepted
    // Left empty when the body is not to be compared, as in the 101 and 400 rows.
    std::string body;
};

// Each row runs on a fixture of its own, with a fresh directory, fake backends and service
// process.
class Identity : public LiveEvents, public testing::WithParamInterface<Refusal> {};

TEST_P(Identity, DecidesTheUpgrade) {
    const auto& c = GetParam();
    start({{"COLLAB_AUTH_MODE", c.dev_mode ? std::optional<std::string>("dev") : std::nullopt}});
    std::vector<std::string> headers{"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
    // An empty string still sends the header, with no value; only nullopt leaves it out. The two
    // cases get different refusals.
    if (c.identity) headers.push_back("X-Vorn-User: " + *c.identity);
    UnixConnection connection(ui());
    connection.send(make_request("GET", c.target, headers));
    auto reply = connection.read_reply();  // a 101 has no body
    EXPECT_EQ(reply.status, c.status);
    if (!c.body.empty()) {
        EXPECT_EQ(reply.body, c.body);
    }
}

// Alice resolves to 7, Bob to 8, and ghost gets an error from the fake backend. Dev mode accepts a
// missing or unresolved identity and takes the user from the path, but an identity that resolves
// to another user is still refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Identity,
    testing::Values(Refusal{"no_identity", false, "/ws/user/7", std::nullopt, 403, "authentication required"},
                    Refusal{"unresolved", false, "/ws/user/7", "ghost", 403, "cannot resolve identity"},
                    Refusal{"mismatch", false, "/ws/user/7", "bob", 403, "user_id mismatch"},
                    Refusal{"match", false, "/ws/user/7", "alice", 101, ""},
                    Refusal{"empty_identity_is_given", false, "/ws/user/7", "", 403, "cannot resolve identity"},
                    Refusal{"dev_no_identity", true, "/ws/user/12345", std::nullopt, 101, ""},
                    Refusal{"dev_unresolved", true, "/ws/user/7", "ghost", 101, ""},
                    Refusal{"dev_mismatch", true, "/ws/user/7", "bob", 403, "user_id mismatch"},
                    Refusal{"bad_path_id", false, "/ws/user/abc", "alice", 400, ""},
                    Refusal{"bad_resume_from", false, "/ws/user/7?resume_from=x", "alice", 400, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveEvents, RefusalsAreLoggedAndBadQueriesNeverReachTheBackend) {
    start();
    auto status_of = [&](const std::string& target, std::vector<std::string> headers) {
        return http_get(ui(), target, headers).status;
    };
    const std::vector<std::string> upgrade{"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
    auto with = [&](std::string header) {
        auto h = upgrade;
        h.push_back(std::move(header));
        return h;
    };
    EXPECT_EQ(status_of("/ws/user/7?resume_from=x", with("X-Vorn-User: alice")), 400u);
    EXPECT_EQ(status_of("/ws/user/7", {"X-Vorn-User: alice"}), 426u);  // not an upgrade
    // Must come before the ghost and Bob requests below, which do look up the identity and would
    // fill this list.
    EXPECT_TRUE(calls("user.me").empty());

    EXPECT_EQ(status_of("/ws/user/7", with("X-Vorn-User: ghost")), 403u);
    EXPECT_EQ(status_of("/ws/user/7", with("X-Vorn-User: bob")), 403u);
    EXPECT_TRUE(logged("User WS rejected: cannot resolve identity for user=ghost"));
    EXPECT_TRUE(logged("User WS rejected: identity mismatch (path user_id=7, vorn_user=bob)"));
}

TEST_F(LiveEvents, TypingNoticesAreRelayedAsTheConnectionsUser) {
    start();
    auto ws = connect(7, "alice");
    ws->send_text(R"({"type":"typing.start","channel_id":5,"user_name":"Al"})");
    ws->send_text(R"({"type":"typing.start","channel_id":"5"})");
    ws->send_text(R"({"type":"hello"})");
    ws->send_text("not json");
    ws->send_binary(R"({"type":"typing.stop","channel_id":1})");
    ws->send_text(R"({"type":"hello","channel_id":5})");
    ws->send_text(R"({"type":"typing.start","channel_id":6})");
    ws->send_text(R"({"type":"typing.stop","channel_id":6,"user_id":99})");
    ASSERT_TRUE(wait_for_calls("typing.relay", 3));
    EXPECT_EQ(
        calls("typing.relay"),
        (std::vector<std::string>{
            R"({"id":1,"jsonrpc":"2.0","method":"typing.relay","params":{"caller_id":7,"channel_id":5,"kind":"start","user_name":"Al"}})",
            R"({"id":1,"jsonrpc":"2.0","method":"typing.relay","params":{"caller_id":7,"channel_id":6,"kind":"start","user_name":""}})",
            R"({"id":1,"jsonrpc":"2.0","method":"typing.relay","params":{"caller_id":7,"channel_id":6,"kind":"stop","user_name":""}})"}));
    EXPECT_TRUE(logged("dropped unexpected inbound WS type kind=hello"));
    EXPECT_EQ(log().find("kind=typing"), std::string::npos);
}

TEST_F(LiveEvents, HeartbeatKeepsAnsweringSocketsAndDropsSilentOnes) {
    // A pong window wide enough for a loaded machine to answer in.
    start({{"VORN_WS_PING_PERIOD_MS", "100"}, {"VORN_WS_PONG_WAIT_MS", "500"}});
    auto answering = connect(7, "alice");
    // Each round takes one ping and answers it. The rfind from position 0 is a prefix test, since
    // the timestamp between the two checked parts varies.
    for (int i = 0; i < 3; ++i) {
        auto ping = answering->read_text();
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->rfind(R"({"ts":)", 0), 0u) << *ping;
        EXPECT_NE(ping->find(R"(,"type":"ping"})"), std::string::npos) << *ping;
        answering->send_text(R"({"type":"pong"})");
    }
    EXPECT_TRUE(answering->read_text());  // still open after three answered pings

    auto silent = connect(8, "bob");
    ASSERT_TRUE(silent->read_text());   // the ping it never answers
    // The empty result must be the very next read, so no second ping may come while the first is
    // unanswered, though the period is shorter than the pong wait.
    EXPECT_FALSE(silent->read_text());  // then the service drops it
    // The user id matters here: Alice's socket has also stopped answering by now, and its timeout
    // must not satisfy this check.
    EXPECT_TRUE(logged("WS heartbeat timeout — closing socket user_id=8"));
}

TEST_F(LiveEvents, SubscriberReconnectsAfterTheBackendClosesTheStream) {
    start();
    events_.close_connection();
    // start() already waited for connection 1, so a count of 2 means the service has come back.
    ASSERT_TRUE(events_.wait_for_connections(2));
    EXPECT_TRUE(logged("events.sock reader: clean EOF, reconnecting"));

    auto ws = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(1));
    // Sends one frame in two pieces, so the reader has to keep an incomplete frame until the rest
    // arrives.
    events_.send_raw(frame(stop_event("[7]")).substr(0, 3));
    events_.send_raw(frame(stop_event("[7]")).substr(3));
    const auto text = ws->read_text();
    EXPECT_EQ(text, stop_text(seq_of(text)));
}

}  // namespace

namespace {

// Matched as exact text before seq_of is called, which would return 0 for it.
constexpr std::string_view kLagged = R"({"reason":"lagged","type":"resume.failed"})";

// A burst far larger than a socket buffer: a socket that reads along and one
// that reads nothing until the burst is over both see strictly increasing
// numbers ending with the last event; the idle one skipped what it fell too
// far behind for, was told so at the gap, and keeps receiving afterwards.
TEST_F(LiveEvents, BurstsArriveInOrderAndASlowSocketSkipsWhatItMissed) {
    // Must stay well above what the socket buffer and the ring hold together, or the idle socket
    // would miss nothing and the notice checks below would fail.
    constexpr int kBurst = 20000;
    start();
    auto reader = connect(7, "alice");
    auto idle = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(2));

    std::vector<std::uint64_t> read_along;
    std::uint64_t last = 0;  // known once the first event has arrived
    // Reads while the main thread sends, so this socket keeps up. The vector and last belong to
    // this thread until join(), which is why they need no lock.
    std::thread consumer([&] {
        while (read_along.empty() || read_along.back() < last || last == 0) {
            auto text = reader->read_text();
            if (!text) return;
            if (*text == kLagged) continue;
            read_along.push_back(seq_of(text));
            // The burst is numbered without holes, so the first number fixes the last: a first of
            // 1000 gives 20999.
            if (last == 0) last = read_along.front() + kBurst - 1;
        }
    });
    for (int i = 0; i < kBurst; ++i) events_.send_frame(stop_event("[7]"));
    consumer.join();
    ASSERT_FALSE(read_along.empty());
    EXPECT_EQ(read_along.back(), last);
    EXPECT_TRUE(std::is_sorted(read_along.begin(), read_along.end()));
    // is_sorted lets equal neighbours pass, so this rules out duplicates; together they prove
    // strictly increasing numbers.
    EXPECT_EQ(std::adjacent_find(read_along.begin(), read_along.end()), read_along.end());

    std::vector<std::uint64_t> late;
    int notices = 0;
    while (late.empty() || late.back() < last) {
        auto text = idle->read_text();
        ASSERT_TRUE(text);
        if (*text == kLagged) {
            ++notices;
            // Zero is below any last, so the loop goes on, and it exempts the next number from the
            // check against its predecessor.
            late.push_back(0);  // marks the gap
            continue;
        }
        const auto seq = seq_of(text);
        // Every jump in the numbers comes right after the notice.
        if (!late.empty() && late.back() != 0) ASSERT_EQ(seq, late.back() + 1);
        late.push_back(seq);
    }
    EXPECT_GE(notices, 1);
    EXPECT_LT(late.size(), static_cast<std::size_t>(kBurst));  // the kernel's buffer and the ring hold less
    events_.send_frame(stop_event("[7]"));
    // Having caught up, the slow socket gets the next event with no further notice in between.
    EXPECT_EQ(idle->read_text(), stop_text(last + 1));
}

}  // namespace

namespace {

// A resume while events keep arriving: the replay and the live stream meet
// without a gap or an overlap. Each round reconnects from the cursor of the
// last, with the backend writing events all through the handshake, so that
// some land between the socket's joining and its replay.
TEST_F(LiveEvents, AResumeRacingLiveEventsSendsEachNumberOnceInOrder) {
    start({{"COLLAB_AUTH_MODE", "dev"}});
    auto holder = connect(7, "");  // keeps the session (and its replay) between the rounds
    ASSERT_TRUE(wait_for_open_sockets(1));
    events_.send_frame(stop_event("[7]"));
    auto cursor = seq_of(holder->read_text());
    ASSERT_GT(cursor, 0u);

    constexpr int kRounds = 100;
    constexpr int kMostPerRound = 300;  // well inside the replay window
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> stop = false;
        std::thread writer([&] {
            for (int sent = 0; sent < kMostPerRound && !stop.load(); ++sent) events_.send_frame(stop_event("[7]"));
            events_.send_frame(stop_event("[7]", 6));  // the round's last event
        });
        auto resumed = connect(7, "", "?resume_from=" + std::to_string(cursor));
        std::vector<std::uint64_t> seen;
        for (;;) {
            const auto text = resumed->read_text();
            if (!text) break;
            if (seen.empty()) stop = true;
            seen.push_back(seq_of(text));
            ASSERT_NE(seen.back(), 0u) << *text;
            if (*text == stop_text(seen.back(), 6)) break;
        }
        writer.join();
        ASSERT_FALSE(seen.empty());
        for (std::size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], cursor + 1 + i) << "round " << round << ", message " << i << " of " << seen.size();
        cursor = seen.back();
        resumed->close();
        ASSERT_TRUE(wait_for_open_sockets(1));
    }
}

}  // namespace

namespace {

// One tab that reconnects after its only socket ended is replayed what it
// missed while the session is in its grace, and the user never went
// offline; once the grace has passed, the user is reported offline and a
// resume finds no buffer.
TEST_F(LiveEvents, AOneTabReconnectWithinTheGraceIsReplayed) {
    start({{"VORN_SESSION_GRACE_MS", "600000"}});
    auto tab = connect(7, "alice");
    ASSERT_TRUE(wait_for_calls("presence.mark_connection", 1));
    events_.send_frame(stop_event("[7]"));
    const auto cursor = seq_of(tab->read_text());
    ASSERT_NE(cursor, 0u);
    tab->close();
    ASSERT_TRUE(wait_for_open_sockets(0));
    for (int i = 0; i < 5; ++i) events_.send_frame(stop_event("[7]", 10 + i));  // while no socket is open

    auto again = connect(7, "alice", "?resume_from=" + std::to_string(cursor));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(again->read_text(), stop_text(cursor + 1 + i, 10 + i));
    again->close();
    ASSERT_TRUE(wait_for_open_sockets(0));
    EXPECT_EQ(calls("presence.mark_connection").size(), 1u) << "the user went offline and back";

    // A short grace: the session ends after it, the user goes offline.
    start({{"VORN_SESSION_GRACE_MS", "50"}});
    auto short_lived = connect(7, "alice");
    ASSERT_TRUE(wait_for_calls("presence.mark_connection", 2));
    events_.send_frame(stop_event("[7]"));
    const auto last = seq_of(short_lived->read_text());
    short_lived->close();
    ASSERT_TRUE(wait_for_offline_reports(1));
    auto late = connect(7, "alice", "?resume_from=" + std::to_string(last));
    EXPECT_EQ(late->read_text(), R"({"reason":"no_buffer","type":"resume.failed"})");
}

}  // namespace

namespace {

// The instance takes a fresh lease on presence as it starts, before any
// socket (so the backend ends what a killed earlier run left), then renews
// it with the users it holds, every third of the lease.
TEST_F(LiveEvents, TheInstanceLeasesItsUsersPresence) {
    start({{"VORN_PRESENCE_LEASE_MS", "300"}});
    ASSERT_TRUE(wait_for_calls("presence.lease", 1));
    const auto instance = R"("instance":")" + vorn::live::instance_name(host_name(), ui()) + "\",";
    EXPECT_EQ(calls("presence.lease").front(),
              R"({"id":1,"jsonrpc":"2.0","method":"presence.lease","params":{"fresh":true,)" + instance +
                  R"("lease_ms":300,"user_ids":[]}})");

    auto alice = connect(7, "alice");
    ASSERT_TRUE(wait_for_open_sockets(1));
    const std::string renewal = R"({"id":1,"jsonrpc":"2.0","method":"presence.lease","params":{"fresh":false,)" +
                                instance + R"("lease_ms":300,"user_ids":[7]}})";
    bool renewed = false;
    for (std::size_t seen = 1; !renewed && seen < 50 && wait_for_calls("presence.lease", seen + 1); ++seen)
        renewed = calls("presence.lease")[seen] == renewal;
    EXPECT_TRUE(renewed);
}

}  // namespace
