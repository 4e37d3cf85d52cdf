// events.sock: framing, emission after commit, and exactly the right recipients.
#include "backend_harness.hpp"
#include "event_hub.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>

#include <algorithm>
#include <set>
#include <thread>

using namespace vbt;

namespace {

// Checks which events the backend sends after a call and to whom they are addressed. Most tests
// open an EventReader, make calls as different users, and then compare the envelopes that arrive;
// each envelope holds a list of recipients and an event with a type. A reader has to be connected
// before the calls it watches, and reading uses envelopes up, so each check sees just what came
// since the one before. The last test works on an EventHub directly, without a backend.
std::int64_t id_of(const json::value& v) { return v.at("id").as_int64(); }

// A set makes the comparison independent of order; it also folds duplicates, so an id listed twice
// would go unnoticed.
std::set<std::int64_t> recipients(const json::object& env) {
    std::set<std::int64_t> out;
    for (const auto& r : env.at("recipients").as_array()) out.insert(r.as_int64());
    return out;
}

class EventsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<InProcessBackend> server;
    std::int64_t alice = 0, bob = 0, carol = 0, dave = 0, ws = 0, ws2 = 0, general = 0, secret = 0;

    // The memberships are what the recipient checks rest on. alice, bob and carol are in general;
    // alice, as its creator, and bob are in secret; dave has just a workspace of his own. Events
    // from these calls precede any reader, so tests do not see them.
    void SetUp() override {
        server = std::make_unique<InProcessBackend>(dir.path(), false);
        alice = id_of(anon().ok("user.create", {{"name", "alice"}}));
        bob = id_of(as("alice").ok("user.create", {{"name", "bob"}}));
        carol = id_of(as("alice").ok("user.create", {{"name", "carol"}}));
        dave = id_of(as("alice").ok("user.create", {{"name", "dave"}}));
        ws = id_of(as("alice").ok("workspace.create", {{"name", "W"}}));
        ws2 = id_of(as("dave").ok("workspace.create", {{"name", "Elsewhere"}}));
        general = id_of(as("alice").ok("channel.create", {{"workspace_id", ws}, {"name", "general"}}));
        as("bob").ok("channel.member.add", {{"channel_id", general}, {"user_id", bob}});
        as("carol").ok("channel.member.add", {{"channel_id", general}, {"user_id", carol}});
        secret =
            id_of(as("alice").ok("channel.create", {{"workspace_id", ws}, {"name", "secret"}, {"is_private", true}}));
        as("alice").ok("channel.member.add", {{"channel_id", secret}, {"user_id", bob}});
    }

    Client as(const std::string& user) const { return Client{*server, user}; }
    Client anon() const { return Client{*server, std::nullopt}; }

    // The one envelope of the given type among those that arrive.
    json::object only(EventReader& r, const std::string& type) {
        // The drain also takes envelopes of other types and drops them, so a second call for
        // another type finds nothing from the same action. To check several types, drain once and
        // sort them out, as the membership test does. With no match the failure is recorded and an
        // empty object returned, on which a later at() throws.
        std::vector<json::object> found;
        for (auto& e : r.drain()) {
            if (e.at("event").at("type").as_string() == type) found.push_back(e);
        }
        EXPECT_EQ(found.size(), 1u) << type;
        return found.empty() ? json::object{} : found[0];
    }
};

TEST_F(EventsTest, MessageCreatedGoesToChannelMembersOnly) {
    EventReader r(server->events_sock());
    // carol belongs to the workspace but not to this private channel, so her absence shows that
    // channel membership decides.
    auto m = as("bob").ok("message.send", {{"channel_id", secret}, {"user_id", bob}, {"content", "psst"}});
    auto env = only(r, "message.created");
    EXPECT_EQ(recipients(env), (std::set<std::int64_t>{alice, bob}));
    EXPECT_EQ(env.at("event").at("message").at("id"), m.at("id"));
    EXPECT_EQ(env.at("event").at("message").at("content"), "psst");

    as("carol").ok("message.send", {{"channel_id", general}, {"user_id", carol}, {"content", "hi all"}});
    EXPECT_EQ(recipients(only(r, "message.created")), (std::set<std::int64_t>{alice, bob, carol}));
}

TEST_F(EventsTest, EveryReaderGetsEveryEventAndRefusedCallsEmitNothing) {
    EventReader r1(server->events_sock());
    EventReader r2(server->events_sock());
    // carol is not in secret, so this is refused. The readers are already connected, and the
    // single envelope each gets below must therefore come from bob's message.
    as("carol").err("message.send", {{"channel_id", secret}, {"user_id", carol}, {"content", "x"}});
    as("bob").ok("message.send", {{"channel_id", general}, {"user_id", bob}, {"content", "x"}});
    auto e1 = r1.drain();
    auto e2 = r2.drain();
    ASSERT_EQ(e1.size(), 1u);
    ASSERT_EQ(e2.size(), 1u);
    // Comparing the serialized text also catches a difference in member order between the two
    // readers.
    EXPECT_EQ(json::serialize(e1[0]), json::serialize(e2[0]));
}

TEST_F(EventsTest, EditDeleteReactPinEvents) {
    // Sent before the reader connects, so the stream starts with the edit.
    auto mid = id_of(as("alice").ok("message.send", {{"channel_id", secret}, {"user_id", alice}, {"content", "v1"}}));
    EventReader r(server->events_sock());
    std::set<std::int64_t> members{alice, bob};

    as("alice").ok("message.update", {{"id", mid}, {"content", "v2"}});
    auto up = only(r, "message.updated");
    EXPECT_EQ(recipients(up), members);
    EXPECT_EQ(up.at("event").at("message").at("content"), "v2");

    as("bob").ok("message.toggle_react", {{"message_id", mid}, {"user_id", bob}, {"emoji", "👀"}});
    auto re = only(r, "message.reacted");
    EXPECT_EQ(recipients(re), members);
    EXPECT_EQ(re.at("event").at("message_id").as_int64(), mid);
    EXPECT_EQ(re.at("event").at("channel_id").as_int64(), secret);
    EXPECT_EQ(re.at("event").at("reactions").as_array().size(), 1u);

    // bob pins a message that alice wrote, so pinning is not limited to the author.
    as("bob").ok("message.pin", {{"id", mid}});
    auto pin = only(r, "message.pin_updated");
    EXPECT_EQ(pin.at("event").at("pinned"), true);
    EXPECT_EQ(recipients(pin), members);

    // The deletion event is checked for its message and channel ids, which are what a page needs
    // to find the message it must take away.
    as("alice").ok("message.delete", {{"id", mid}});
    auto del = only(r, "message.deleted");
    EXPECT_EQ(recipients(del), members);
    EXPECT_EQ(del.at("event").at("message_id").as_int64(), mid);
    EXPECT_EQ(del.at("event").at("channel_id").as_int64(), secret);
}

TEST_F(EventsTest, TypingGoesToTheOtherMembers) {
    EventReader r(server->events_sock());
    // The relay is called without a user header, and caller_id names who is typing. That user is
    // left out of the recipients, so bob's typing goes to alice and carol.
    anon().ok("typing.relay",
              {{"caller_id", bob}, {"channel_id", general}, {"kind", "start"}, {"user_name", "Bob B."}});
    auto start = only(r, "typing.start");
    EXPECT_EQ(recipients(start), (std::set<std::int64_t>{alice, carol}));
    EXPECT_EQ(start.at("event").at("user_name"), "Bob B.");
    EXPECT_EQ(start.at("event").at("user_id").as_int64(), bob);
    anon().ok("typing.relay", {{"caller_id", bob}, {"channel_id", general}, {"kind", "stop"}, {"user_name", ""}});
    auto stop = only(r, "typing.stop");
    EXPECT_EQ(recipients(stop), (std::set<std::int64_t>{alice, carol}));
    EXPECT_EQ(stop.at("event").at("channel_id").as_int64(), general);
}

TEST_F(EventsTest, PresenceGoesToUsersWhoShareAWorkspace) {
    EventReader r(server->events_sock());
    // Unlike typing, presence also goes to the user it concerns, so bob is among the recipients.
    anon().ok("presence.mark_connection", {{"caller_id", bob}, {"online", true}, {"user_id", bob}});
    auto p = only(r, "presence.update");
    // dave shares no workspace with bob.
    EXPECT_EQ(recipients(p), (std::set<std::int64_t>{alice, bob, carol}));
    EXPECT_EQ(p.at("event").at("status"), "online");
    EXPECT_EQ(p.at("event").at("user_id").as_int64(), bob);
    // A second tab changes nothing; the last one closing goes offline.
    anon().ok("presence.mark_connection", {{"caller_id", bob}, {"online", true}, {"user_id", bob}});
    EXPECT_TRUE(r.drain().empty());
    // Two connections were reported, so closing one leaves one open and sends nothing. The next
    // close brings the count from 1 to 0, and just then the offline event goes out.
    anon().ok("presence.mark_connection", {{"caller_id", bob}, {"online", false}, {"user_id", bob}});
    EXPECT_TRUE(r.drain().empty());
    anon().ok("presence.mark_connection", {{"caller_id", bob}, {"online", false}, {"user_id", bob}});
    EXPECT_EQ(only(r, "presence.update").at("event").at("status"), "offline");
}

// Presence that survives a crash: reports name their service instance; the
// instance's fresh lease at its next start takes what its killed run left
// offline, and a lease that runs out takes its users offline.
TEST_F(EventsTest, AnInstancesLeaseEndsThePresenceItReported) {
    EventReader r(server->events_sock());
    // The user is both the caller and the one reported on; the instance says which service process
    // vouches for the connection.
    auto mark = [&](std::int64_t user, const char* instance, bool online) {
        anon().ok("presence.mark_connection",
                  {{"caller_id", user}, {"instance", instance}, {"online", online}, {"user_id", user}});
    };
    // Asking for the status is itself a call to the backend, which the lease check further down
    // relies on.
    auto status_of = [&](std::int64_t user) { return as("alice").ok("user.get", {{"id", user}}).at("status"); };
    mark(bob, "host:ui-1.sock", true);
    mark(carol, "host:ui-2.sock", true);
    // One online event for each user. Draining them here also leaves the stream empty for the
    // silence check that follows.
    EXPECT_EQ(r.drain().size(), 2u);
    // Each instance counts once, however often it repeats itself.
    mark(bob, "host:ui-1.sock", true);
    EXPECT_TRUE(r.drain().empty());

    // ui-1 was killed and starts again: its fresh lease lists nobody.
    anon().ok("presence.lease",
              {{"fresh", true}, {"instance", "host:ui-1.sock"}, {"lease_ms", 60000}, {"user_ids", json::array{}}});
    // bob was reported twice by ui-1, yet one fresh lease with an empty list takes him offline, so
    // the repeat did not add a second connection. carol is held by ui-2 and stays online.
    auto offline = only(r, "presence.update");
    EXPECT_EQ(offline.at("event").at("user_id").as_int64(), bob);
    EXPECT_EQ(offline.at("event").at("status"), "offline");
    EXPECT_EQ(status_of(carol), "online");

    // ui-2 renews with a lease that runs out at once and is never renewed.
    anon().ok("presence.lease", {{"instance", "host:ui-2.sock"}, {"lease_ms", 1}, {"user_ids", json::array{carol}}});
    // Taken after the reply, when the lease has already been granted, so waiting more than 1 ms
    // from here outlasts it. The loop compares with <= so that it ends strictly after that
    // millisecond.
    const auto renewed = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() <= renewed + std::chrono::milliseconds(1)) {}  // the lease runs out
    EXPECT_EQ(status_of(carol), "offline");                                                // any later call ends it
    auto gone = only(r, "presence.update");
    EXPECT_EQ(gone.at("event").at("user_id").as_int64(), carol);
    EXPECT_EQ(gone.at("event").at("status"), "offline");

    // A service that names no instance counts as before.
    anon().ok("presence.mark_connection", {{"caller_id", bob}, {"online", true}, {"user_id", bob}});
    // bob went offline with ui-1's fresh lease, so this report without an instance is a real
    // change and has to send an event.
    EXPECT_EQ(only(r, "presence.update").at("event").at("status"), "online");
}

TEST_F(EventsTest, MentionsReadAndChannelMembership) {
    EventReader r(server->events_sock());
    as("alice").ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "hey @carol"}});
    // The message itself also sends an event, so everything is drained once and the mentions are
    // picked out.
    auto all = r.drain();
    std::vector<json::object> mentions;
    for (auto& e : all)
        if (e.at("event").at("type") == "mention.created") mentions.push_back(e);
    // Stops the test here if the count is wrong, because the next lines index the first element.
    ASSERT_EQ(mentions.size(), 1u);
    EXPECT_EQ(recipients(mentions[0]), (std::set<std::int64_t>{carol}));
    EXPECT_EQ(mentions[0].at("event").at("mention").at("sender_name"), "alice");

    as("carol").ok("read.mark", {{"channel_id", general}, {"user_id", carol}});
    auto read = only(r, "read.updated");
    // Read state is private to its owner: alice and bob are in the channel but are not told.
    EXPECT_EQ(recipients(read), (std::set<std::int64_t>{carol}));

    as("alice").ok("channel.member.add", {{"channel_id", secret}, {"user_id", carol}, {"caller_id", alice}});
    auto evs = r.drain();
    // Maps each type to its recipients. A type that did not arrive is created empty by [], so it
    // fails the comparison instead of throwing; a second event of the same type would replace the
    // first.
    std::map<std::string, std::set<std::int64_t>> by_type;
    for (auto& e : evs) by_type[std::string(e.at("event").at("type").as_string())] = recipients(e);
    // One call gives two events with separate audiences: the new member learns of the channel, and
    // those already in it learn that it changed.
    EXPECT_EQ(by_type["channel.added"], (std::set<std::int64_t>{carol}));
    EXPECT_EQ(by_type["channel.updated"], (std::set<std::int64_t>{alice, bob}));

    as("carol").ok("channel.member.remove", {{"channel_id", secret}, {"user_id", carol}, {"caller_id", carol}});
    evs = r.drain();
    // Cleared so that the sets from the adding step cannot satisfy a check on the removal.
    by_type.clear();
    for (auto& e : evs) by_type[std::string(e.at("event").at("type").as_string())] = recipients(e);
    // Here too the audience is split: carol is told that the channel is gone for her, and the
    // members who stay are told that she left.
    EXPECT_EQ(by_type["channel.removed"], (std::set<std::int64_t>{carol}));
    EXPECT_EQ(by_type["channel.member_left"], (std::set<std::int64_t>{alice, bob}));

    as("alice").ok("channel.archive", {{"id", secret}});
    auto arch = only(r, "channel.archived");
    // carol has been removed by now, so the archive event goes to the two remaining members.
    EXPECT_EQ(recipients(arch), (std::set<std::int64_t>{alice, bob}));
    EXPECT_TRUE(arch.at("event").at("archived_at").is_string());
}

TEST_F(EventsTest, ANewChannelIsAnnouncedToItsCreator) {
    EventReader r(server->events_sock());
    auto ch = as("bob").ok("channel.create", {{"workspace_id", ws}, {"name", "bobs"}, {"created_by", bob}});
    auto added = only(r, "channel.added");
    // alice and carol share the workspace but are not in the new channel, so they are not told of
    // it.
    EXPECT_EQ(recipients(added), (std::set<std::int64_t>{bob}));
    EXPECT_EQ(added.at("event").at("channel").at("id"), ch.at("id"));
}

TEST_F(EventsTest, FramesAreLengthPrefixedJson) {
    // Raw check of the framing: 4 bytes big-endian, then exactly that much JSON.
    EventReader r(server->events_sock());
    // 70000 bytes of content do not fit a 16-bit length, whose largest value is 65535, so the
    // frame needs the upper bytes of its prefix as well.
    as("bob").ok("message.send", {{"channel_id", general}, {"user_id", bob}, {"content", std::string(70000, 'x')}});
    auto e = r.next();
    // Has to be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->at("event").at("message").at("content").as_string().size(), 70000u);
}

}  // namespace

namespace {

TEST_F(EventsTest, ASlowReaderIsDroppedAndNeverBlocksRpc) {
    // This reader never reads: its socket buffer fills, then its queue.
    EventReader stalled(server->events_sock());
    EventReader live(server->events_sock());
    // 190,000 bytes sent 120 times make about 22.8 MB, far more than is expected to fit in the
    // buffers of a reader that takes nothing.
    std::string big(190 * 1000, 'y');
    auto start = std::chrono::steady_clock::now();
    int received = 0;
    // live reads one envelope after each send, so its backlog stays small while that of stalled
    // grows.
    for (int i = 0; i < 120; ++i) {
        as("bob").ok("message.send", {{"channel_id", general}, {"user_id", bob}, {"content", big}});
        if (live.next(std::chrono::milliseconds(2000))) ++received;  // a reader that keeps up gets everything
    }
    EXPECT_EQ(received, 120);
    // Bounds the sends and live's reads together, so a call held up by the stalled reader would
    // show here as lost time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The stalled reader was dropped: after what it had buffered, its stream ends.
    std::size_t frames = 0;
    while (stalled.next(std::chrono::milliseconds(500))) ++frames;
    // next returns nothing at the end of the stream or after its timeout, which ends the count.
    // Getting all 120 frames would mean that the reader had been kept.
    EXPECT_LT(frames, 120u);
    EXPECT_EQ(as("bob").ok("system.ping").at("pong"), true);
}

}  // namespace

namespace {

TEST_F(EventsTest, HuddleLifecycle) {
    EventReader r(server->events_sock());
    std::set<std::int64_t> members{alice, bob};
    auto room = as("alice").ok("huddle.join", {{"channel_id", secret}, {"user_id", alice}});
    EXPECT_EQ(room.at("participant_count"), 1);
    // The message that stands for the huddle in the channel; the end of the test expects this same
    // message to be changed.
    auto anchor = room.at("thread_message_id").as_int64();
    // Joining sends more than one type of event, so they are sorted by type from one drain. A
    // missing type gives an empty object, and at() on it throws.
    std::map<std::string, json::object> by_type;
    for (auto& e : r.drain()) by_type[std::string(e.at("event").at("type").as_string())] = e;
    EXPECT_EQ(by_type["message.created"].at("event").at("message").at("kind"), "huddle_start");
    EXPECT_EQ(recipients(by_type["huddle.started_or_joined"]), members);

    as("bob").ok("huddle.join", {{"channel_id", secret}, {"user_id", bob}});
    EXPECT_EQ(only(r, "huddle.started_or_joined").at("event").at("room").at("participant_count"), 2);
    // carol is not in secret. The same code is expected for dave below, who may read general but
    // is not a member of it.
    EXPECT_EQ(as("carol").err("huddle.join", {{"channel_id", secret}, {"user_id", carol}}), -32003);
    // A public channel is readable by all, but its huddle is for its members.
    EXPECT_EQ(as("dave").err("huddle.join", {{"channel_id", general}, {"user_id", dave}}), -32003);
    // Listing is allowed to dave as a reader of the public channel; the list is empty because the
    // one running huddle is in secret.
    EXPECT_TRUE(as("dave").ok("huddle.list", {{"channel_id", general}}).as_array().empty());
    // Without a media server the answer admits no browser anywhere.
    EXPECT_FALSE(room.as_object().contains("media"));
    EXPECT_EQ(as("bob").ok("huddle.list", {{"channel_id", secret}}).as_array().size(), 1u);

    // alice leaves by room id and bob by channel id, so both ways of naming the huddle are
    // covered. After alice one participant remains, and the room ends when bob goes.
    as("alice").ok("huddle.leave", {{"room_id", room.at("id")}, {"user_id", alice}});
    EXPECT_EQ(only(r, "huddle.participant_left").at("event").at("user_id").as_int64(), alice);
    as("bob").ok("huddle.leave", {{"channel_id", secret}, {"user_id", bob}});
    by_type.clear();
    for (auto& e : r.drain()) by_type[std::string(e.at("event").at("type").as_string())] = e;
    EXPECT_EQ(recipients(by_type["huddle.ended"]), members);
    EXPECT_EQ(by_type["message.updated"].at("event").at("message").at("kind"), "huddle_ended");
    // The end is shown by changing the start message from huddle_start to huddle_ended, not by
    // posting another, so the id must be the anchor's.
    EXPECT_EQ(by_type["message.updated"].at("event").at("message").at("id").as_int64(), anchor);
    EXPECT_TRUE(as("bob").ok("huddle.list", {{"channel_id", secret}}).as_array().empty());
}

TEST_F(EventsTest, ARepeatedClientKeyAnswersWithTheStoredMessageOnce) {
    EventReader r(server->events_sock());
    // Kept in a variable so that the repeat sends exactly the same parameters, as a client does
    // when it retries an item from its queue.
    json::object send{{"channel_id", general}, {"user_id", bob}, {"content", "ok"}, {"client_key", "out-1"}};
    auto first = as("bob").ok("message.send", send);
    EXPECT_EQ(first.at("client_key"), "out-1");
    EXPECT_EQ(recipients(only(r, "message.created")), (std::set<std::int64_t>{alice, bob, carol}));
    // The answer was lost and the same item goes again: the stored message, no second copy, no event.
    EXPECT_EQ(as("bob").ok("message.send", send), first);
    EXPECT_TRUE(r.drain().empty());
    // The same text under another key is another message; so is another user's item with the same key.
    auto second = as("bob").ok("message.send",
                               {{"channel_id", general}, {"user_id", bob}, {"content", "ok"}, {"client_key", "out-2"}});
    auto carols = as("carol").ok(
        "message.send", {{"channel_id", general}, {"user_id", carol}, {"content", "ok"}, {"client_key", "out-1"}});
    EXPECT_NE(second.at("id"), first.at("id"));
    EXPECT_NE(carols.at("id"), first.at("id"));
    auto feed = as("alice").ok("message.list", {{"channel_id", general}}).as_array();
    // Three messages say "ok": bob's "out-1", bob's "out-2" and carol's "out-1". The repeated send
    // added none.
    EXPECT_EQ(std::count_if(feed.begin(), feed.end(), [](const json::value& m) { return m.at("content") == "ok"; }), 3);
    std::string message;
    EXPECT_EQ(
        as("bob").err("message.send", {{"channel_id", general}, {"user_id", bob}, {"content", "x"}, {"client_key", ""}},
                      &message),
        -32602);
    // An empty key is refused as a bad parameter instead of being taken as no key, and the error
    // has to name the field.
    EXPECT_NE(message.find("client_key"), std::string::npos) << message;
    // A key of one channel's message used in another is refused, not answered with that message.
    EXPECT_EQ(
        as("bob").err("message.send",
                      {{"channel_id", secret}, {"user_id", bob}, {"content", "ok"}, {"client_key", "out-1"}}, &message),
        -32602);
    EXPECT_NE(message.find("another channel"), std::string::npos) << message;
}

TEST_F(EventsTest, ACanvasSaveOfAnOlderVersionIsRefusedWithTheCanvasAsItStands) {
    auto c = id_of(as("alice").ok("canvas.create", {{"workspace_id", ws}, {"title", "Plan"}, {"created_by", alice}}));
    auto opened = as("alice").ok("canvas.get", {{"id", c}});
    EXPECT_EQ(opened.at("version"), 1);
    EventReader r(server->events_sock());
    // The version sent is the one the edit was based on. It matches the stored 1, so the save is
    // accepted and the canvas moves to 2.
    auto bobs = as("bob").ok("canvas.update", {{"id", c}, {"content", "bob's line"}, {"version", 1}});
    EXPECT_EQ(bobs.at("version"), 2);
    EXPECT_EQ(bobs.at("updated_by").as_int64(), bob);
    EXPECT_EQ(bobs.at("updated_by_name"), "bob");
    auto ev = only(r, "canvas.updated");
    // Membership is tested instead of the exact set: alice and bob must be there and dave must
    // not, while carol is left open.
    EXPECT_TRUE(recipients(ev).contains(alice) && recipients(ev).contains(bob) && !recipients(ev).contains(dave));
    EXPECT_EQ(ev.at("event").at("canvas").at("version"), 2);
    // The event announces the new version without the text, so a page that wants the content has
    // to fetch it.
    EXPECT_FALSE(ev.at("event").at("canvas").as_object().contains("content"));

    // Alice saves what she opened at version 1: refused, with Bob's canvas.
    auto reply = as("alice").call("canvas.update", {{"id", c}, {"content", "alice's line"}, {"version", 1}});
    const auto& error = reply.at("error");
    EXPECT_EQ(error.at("code"), -32009);
    EXPECT_NE(std::string(error.at("message").as_string()).find("version 2"), std::string::npos) << error;
    EXPECT_EQ(error.at("data").at("canvas").at("content"), "bob's line");
    EXPECT_EQ(error.at("data").at("canvas").at("updated_by_name"), "bob");
    // The refused save must not be announced, since nothing was changed.
    EXPECT_TRUE(r.drain().empty());
    // Merged onto version 2 it is saved; without a version (an older page) the save is made as before.
    EXPECT_EQ(as("alice").ok("canvas.update", {{"id", c}, {"content", "both"}, {"version", 2}}).at("version"), 3);
    // A save without a version skips the comparison but still raises the number, from 3 to 4, so
    // pages that do send one notice the change.
    EXPECT_EQ(as("alice").ok("canvas.update", {{"id", c}, {"title", "Plan B"}}).at("version"), 4);
    // Versions start at 1, so 0 is an invalid parameter and gets another code than the conflict
    // above.
    EXPECT_EQ(as("alice").err("canvas.update", {{"id", c}, {"content", "x"}, {"version", 0}}), -32602);
}

}  // namespace

// A reader whose connect has returned gets every event published after it,
// even before the hub's accept handler has had its turn (the events loop may
// serve a call first): the reader counts on that when it tells its users
// what they may have missed.
TEST(EventHub, AReaderStillQueuedOnTheSocketGetsTheNextEvent) {
    TempDir dir;
    const auto path = (dir.path() / "events.sock").string();
    // Declared before the hub and the socket, which use it, so that it is destroyed after them.
    boost::asio::io_context io;
    vb::EventHub hub(io.get_executor(), path);
    hub.start();  // the accept is pending, and the loop does not run before the publish
    boost::asio::local::stream_protocol::socket reader(io);
    // For a listening Unix socket, connect can return while the connection still waits in the
    // queue, so this blocking call does not need the loop to run.
    reader.connect(boost::asio::local::stream_protocol::endpoint(path));

    hub.publish(vb::Event{{7}, json::object{{"type", "ping"}}});
    // No handler has run yet, so a count of 1 means that publish itself took in the waiting
    // connection.
    ASSERT_EQ(hub.reader_count(), 1u);    // else the read below would wait for nothing
    // The loop gets its own thread because the reads below block this one, and the hub's write
    // needs the loop to make progress.
    std::thread loop([&] { io.run(); });  // the write goes out; the read below waits for it

    std::uint8_t length[4] = {};
    boost::asio::read(reader, boost::asio::buffer(length));
    // Puts the big-endian length together, highest byte first: 0, 0, 1, 2 gives 256 + 2 = 258. The
    // body is created at that size because the next read fills the buffer completely.
    std::string body((length[0] << 24) | (length[1] << 16) | (length[2] << 8) | length[3], '\0');
    boost::asio::read(reader, boost::asio::buffer(body));
    const auto envelope = json::parse(body).as_object();
    EXPECT_EQ(envelope.at("event").at("type"), "ping");
    EXPECT_EQ(envelope.at("recipients").as_array().size(), 1u);
    // The hub may still have an accept waiting, which would keep run from returning, so the loop
    // is stopped before the join. Joining here also ends the thread before the hub and the socket
    // are destroyed.
    io.stop();
    loop.join();
}
