// Method tests through rpc.sock: table-driven happy paths, invalid params and
// access refusals, plus the behaviour the chat client relies on.
#include "backend_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace vbt;

namespace {

// -32602 is JSON-RPC's own code; the three below lie in the range the standard leaves to servers,
// -32099 to -32000.
constexpr int kInvalidParams = -32602;
constexpr int kUnauthenticated = -32001;
constexpr int kForbidden = -32003;
constexpr int kNotFound = -32004;

// Throws when the id is absent or not an integer, so a malformed reply fails the test at the spot
// where it is used.
std::int64_t id_of(const json::value& v) { return v.at("id").as_int64(); }

// Each test starts from the same small world, built through the backend's own calls. Who belongs
// to which channel is what the access tests lean on: alice, bob and carol are in general, alice
// and bob in secret, bob and carol in the dm, and dave is in none.
class BackendTest : public ::testing::Test {
protected:
    // Declared before the server and so destroyed after it. The restart tests put a second server
    // on the same directory and find the data again.
    TempDir dir;
    std::unique_ptr<InProcessBackend> server;
    std::int64_t alice = 0, bob = 0, carol = 0, dave = 0, ws = 0, general = 0, secret = 0, dm = 0;

    void SetUp() override {
        // The second argument is development mode, off here, so identities are enforced.
        server = std::make_unique<InProcessBackend>(dir.path(), false);
        // The first user may be created without an identity and is an administrator.
        alice = id_of(anon().ok("user.create", {{"name", "alice"}, {"email", "alice@example.com"}}));
        // Alice creates the others because she is the administrator; the same call by bob is
        // refused in AccessRefusals.
        bob = id_of(as("alice").ok("user.create", {{"name", "bob"}, {"email", "bob@example.com"}}));
        carol = id_of(as("alice").ok("user.create", {{"name", "carol"}}));
        dave = id_of(as("alice").ok("user.create", {{"name", "dave"}}));
        ws = id_of(as("alice").ok("workspace.create", {{"name", "W"}, {"description", ""}}));
        general =
            id_of(as("alice").ok("channel.create", {{"workspace_id", ws}, {"name", "general"}, {"created_by", alice}}));
        // General is public, so bob and carol can add themselves. Carol's attempt to do the same
        // in the private channel below is refused in AccessRefusals.
        as("bob").ok("channel.member.add", {{"channel_id", general}, {"user_id", bob}});
        as("carol").ok("channel.member.add", {{"channel_id", general}, {"user_id", carol}});
        secret = id_of(as("alice").ok(
            "channel.create", {{"workspace_id", ws}, {"name", "secret"}, {"is_private", true}, {"created_by", alice}}));
        // A private channel takes new members through someone who is already in it, here its
        // creator.
        as("alice").ok("channel.member.add", {{"channel_id", secret}, {"user_id", bob}, {"caller_id", alice}});
        dm = id_of(as("bob").ok(
            "channel.create",
            {{"workspace_id", ws}, {"name", "carol"}, {"kind", "dm"}, {"is_private", true}, {"created_by", bob}}));
        // Bob, who created the conversation, is a member already: with carol added it has the two
        // members that a later test counts.
        as("bob").ok("channel.member.add", {{"channel_id", dm}, {"user_id", carol}, {"role", "member"}});
    }

    // Makes a new client from the present server on each call, so tests that replace the server
    // reach the new one.
    Client as(const std::string& user) const { return Client{*server, user}; }
    // No identity at all, which is not the same as an unknown name: user.list, for one, refuses
    // "mallory", who names herself but has no account.
    Client anon() const { return Client{*server, std::nullopt}; }
};

TEST_F(BackendTest, UserMeAnswersForKnownIdentityByNameEmailOrId) {
    // The third form is alice's numeric id written as text.
    for (const std::string& who : std::vector<std::string>{"alice", "alice@example.com", std::to_string(alice)}) {
        auto me = as(who).ok("user.me");
        EXPECT_EQ(me.at("authenticated"), true) << who;
        EXPECT_EQ(me.at("user").at("id").as_int64(), alice) << who;
    }
    // user.me reports a missing identity as a plain result and not as an error, so a client can
    // ask it before it is known.
    EXPECT_EQ(anon().ok("user.me").at("authenticated"), false);
    // Nobody named mallory was created. The reply has the same shape as without an identity, and
    // no user object.
    auto unknown = as("mallory").ok("user.me");
    EXPECT_EQ(unknown.at("authenticated"), false);
    EXPECT_FALSE(unknown.as_object().contains("user"));
}

TEST_F(BackendTest, JsonRpcEnvelopeErrors) {
    auto c = as("alice");
    // post_body sends the text as it is, so envelopes can be tested that the other helpers would
    // not build. Since the id could not be read from broken JSON, the reply carries null.
    auto parse = json::parse(c.post_body("{not json").body).as_object();
    EXPECT_EQ(parse["error"].at("code"), -32700);
    EXPECT_TRUE(parse["id"].is_null());
    // Valid JSON but not a request object: -32600, not the parse error -32700.
    EXPECT_EQ(json::parse(c.post_body("[1,2]").body).at("error").at("code"), -32600);
    // The "jsonrpc" member is missing here, and in the next call the method is a number; both are
    // invalid requests.
    EXPECT_EQ(json::parse(c.post_body(R"({"id":1,"method":"system.ping"})").body).at("error").at("code"), -32600);
    EXPECT_EQ(json::parse(c.post_body(R"({"jsonrpc":"2.0","id":1,"method":7})").body).at("error").at("code"), -32600);
    // The envelope is good and only the method is unknown, which has its own code, -32601.
    EXPECT_EQ(json::parse(c.post_body(R"({"jsonrpc":"2.0","id":"x","method":"no.such"})").body).at("error").at("code"),
              -32601);
    // Params must be named; a positional list is refused as invalid params. The id was readable,
    // so it is echoed.
    auto positional = json::parse(c.post_body(R"({"jsonrpc":"2.0","id":2,"method":"user.get","params":[1]})").body);
    EXPECT_EQ(positional.at("error").at("code"), kInvalidParams);
    EXPECT_EQ(positional.at("id"), 2);
    EXPECT_EQ(anon().ok("system.ping").at("pong"), true);
}

// Every method with a required param refuses a call without it, naming it;
// every id param refuses a string.
TEST_F(BackendTest, EveryMethodNamesItsMissingOrMistypedParam) {
    // The server's own description drives the loops, so a new method is covered as soon as it is
    // listed there.
    auto doc = as("alice").ok("rpc.discover").as_object();
    int checked = 0;
    for (const auto& m : doc["methods"].as_array()) {
        std::string name(m.at("name").as_string());
        for (const auto& p : m.at("params").as_array()) {
            std::string pname(p.at("name").as_string());
            const auto& schema = p.at("schema").as_object();
            if (p.at("required").as_bool()) {
                std::string msg;
                // Called with no params as the administrator. The params must be checked before
                // anything else is looked up, or a different code would come back. Where several
                // are missing, a quoted name in the message is enough.
                EXPECT_EQ(as("alice").err(name, {}, &msg), kInvalidParams) << name;
                EXPECT_NE(msg.find("'"), std::string::npos) << name << ": " << msg;
                ++checked;
            }
            // A schema without a "type" is skipped here.
            if (schema.contains("type") && schema.at("type") == "integer") {
                // Every other required param well-formed, this one a string.
                json::object params;
                // Fills the other required params with values of the right type, so that only the
                // one under test can be at fault. If ids a and b and a text c are required, the
                // round for b sends a = 1, b = "not-a-number" and c = "x".
                for (const auto& q : m.at("params").as_array()) {
                    if (!q.at("required").as_bool()) continue;
                    const auto& t = q.at("schema").as_object();
                    json::value v = "x";
                    if (t.contains("type") && t.at("type") == "integer") v = 1;
                    if (t.contains("type") && t.at("type") == "boolean") v = true;
                    if (t.contains("type") && t.at("type") == "array") v = json::array{};
                    params[q.at("name").as_string()] = v;
                }
                // Replaces the filler when this param is required and adds it when it is optional,
                // so optional ids are checked as well.
                params[pname] = "not-a-number";
                std::string msg;
                EXPECT_EQ(as("alice").err(name, params, &msg), kInvalidParams) << name << "." << pname;
                // The quotes are part of the search: 'id' is not found inside 'channel_id', so the
                // message must name exactly this param.
                EXPECT_NE(msg.find("'" + pname + "'"), std::string::npos) << name << ": " << msg;
                ++checked;
            }
        }
    }
    // Guards against a description that has become empty or short, with which the loops would pass
    // without checking much.
    EXPECT_GT(checked, 60);
}

TEST_F(BackendTest, HappyPathsOfTheChatClientsMethods) {
    auto a = as("alice");
    auto msg = a.ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "hello **world**"}});
    auto mid = id_of(msg);
    EXPECT_EQ(msg.at("channel_id").as_int64(), general);
    EXPECT_EQ(msg.at("user_id").as_int64(), alice);
    EXPECT_EQ(msg.at("content"), "hello **world**");
    EXPECT_TRUE(msg.at("reactions").as_array().empty());
    // Naming mid as thread_id makes mid the parent of a thread, which the thread calls below need.
    auto reply =
        a.ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "r1"}, {"thread_id", mid}});

    struct Case {
        std::string user;
        std::string method;
        json::object params;
    };
    // The rows run from top to bottom against one server and build on each other: the update comes
    // before the search for "edited", and the pin before the pinned list and the unpin. Bob's
    // reaction is left in place for the check at the end.
    std::vector<Case> cases = {
        {"alice", "user.list", {}},
        {"alice", "workspace.list", {}},
        {"alice", "channel.list", {{"workspace_id", ws}, {"member_of", alice}}},
        {"alice", "channel.list", {{"workspace_id", ws}}},
        {"alice", "channel.find_dm", {{"user_a", alice}, {"user_b", bob}}},
        {"alice", "channel.member.list", {{"channel_id", general}}},
        {"alice", "collab.users.available", {}},
        {"alice", "message.list", {{"channel_id", general}, {"limit", 100}}},
        {"alice", "message.list", {{"channel_id", general}, {"since_id", 0}, {"limit", 100}}},
        {"alice", "message.update", {{"id", mid}, {"content", "edited"}}},
        {"bob", "message.toggle_react", {{"message_id", mid}, {"user_id", bob}, {"emoji", "👍"}}},
        {"alice", "message.pin", {{"id", mid}}},
        {"alice", "message.list_pinned", {{"channel_id", general}}},
        {"alice", "message.unpin", {{"id", mid}}},
        {"alice", "message.search", {{"query", "edited"}, {"limit", 20}, {"workspace_id", ws}}},
        {"alice", "thread.list", {{"channel_id", general}}},
        {"alice", "thread.replies", {{"thread_id", mid}}},
        {"alice", "read.mark", {{"channel_id", general}, {"user_id", alice}, {"last_read_msg", mid}}},
        {"bob", "read.unread_counts", {{"workspace_id", ws}, {"user_id", bob}}},
        {"bob", "mention.list", {{"user_id", bob}, {"unread_only", true}}},
        {"bob", "mention.mark_read", {{"user_id", bob}}},
        {"alice", "attachment.upload", {{"filename", "a.txt"}, {"data", "aGVsbG8="}, {"mime_type", "text/plain"}}},
        {"alice", "canvas.list", {{"workspace_id", ws}}},
        {"alice", "canvas.create", {{"workspace_id", ws}, {"title", "Untitled canvas"}, {"created_by", alice}}},
        {"alice", "system.ping", {}},
        {"alice", "system.metrics", {}},
        {"alice", "rpc.health", {}},
        {"alice", "rpc.discover", {}},
        {"alice", "document.create", {{"workspace_id", ws}, {"title", "Doc"}, {"content", "# x"}}},
        {"alice", "document.list", {{"workspace_id", ws}}},
        {"alice", "group.create", {{"name", "G"}, {"description", ""}, {"workspace_ids", json::array{}}}},
        {"alice", "group.list", {}},
    };
    // This pass asks only that each call succeeds; the contents are checked afterwards.
    for (auto& c : cases) as(c.user).ok(c.method, c.params);

    // The replies leave out the parent, so one entry is expected.
    auto replies = a.ok("thread.replies", {{"thread_id", mid}}).as_array();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].at("thread_id").as_int64(), mid);
    auto threads = a.ok("thread.list", {{"channel_id", general}}).as_array();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].at("message_id").as_int64(), mid);
    // The thread is listed under its parent, with the single reply counted.
    EXPECT_EQ(threads[0].at("reply_count").as_int64(), 1);
    // The main feed holds the parent only; the edit shows.
    auto feed = a.ok("message.list", {{"channel_id", general}, {"limit", 100}}).as_array();
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].at("content"), "edited");
    EXPECT_EQ(feed[0].at("edited"), true);
    // Bob toggled once in the table, so his reaction is still there.
    EXPECT_EQ(feed[0].at("reactions").as_array().size(), 1u);
    (void)reply;
}

TEST_F(BackendTest, MessageListNewestOldestFirstAndSinceId) {
    // Collects the ids in sending order, so ids[0] belongs to "m0" and ids[4] to "m4".
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(id_of(as("bob").ok(
            "message.send", {{"channel_id", general}, {"user_id", bob}, {"content", "m" + std::to_string(i)}})));
    // The limit keeps the newest messages, but they are returned oldest first: of m0 to m4, a
    // limit of 3 gives m2, m3, m4.
    auto last3 = as("bob").ok("message.list", {{"channel_id", general}, {"limit", 3}}).as_array();
    ASSERT_EQ(last3.size(), 3u);
    EXPECT_EQ(last3[0].at("id").as_int64(), ids[2]);
    EXPECT_EQ(last3[2].at("id").as_int64(), ids[4]);
    // since_id is exclusive: after ids[1] come ids[2], ids[3] and ids[4], three messages.
    auto since =
        as("bob").ok("message.list", {{"channel_id", general}, {"since_id", ids[1]}, {"limit", 100}}).as_array();
    ASSERT_EQ(since.size(), 3u);
    EXPECT_EQ(since[0].at("id").as_int64(), ids[2]);
}

TEST_F(BackendTest, ReactionToggleReportsAddedThenRemoved) {
    auto mid = id_of(as("alice").ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "x"}}));
    auto r1 = as("bob").ok("message.toggle_react", {{"message_id", mid}, {"user_id", bob}, {"emoji", "🎉"}});
    EXPECT_EQ(r1.at("action"), "added");
    // The very same call again; the server decides by what is stored whether it adds or removes.
    auto r2 = as("bob").ok("message.toggle_react", {{"message_id", mid}, {"user_id", bob}, {"emoji", "🎉"}});
    EXPECT_EQ(r2.at("action"), "removed");
    // With its last user gone, the emoji leaves the list and does not stay behind with a count of
    // zero.
    EXPECT_TRUE(r2.at("reactions").as_array().empty());
}

TEST_F(BackendTest, AccessRefusals) {
    auto mid =
        id_of(as("alice").ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "mine"}}));
    // Used to ask for a thread by message id alone: the server must find the channel of that
    // message and check the membership there.
    auto secret_msg =
        id_of(as("bob").ok("message.send", {{"channel_id", secret}, {"user_id", bob}, {"content", "psst"}}));
    // A missing user means that no identity is sent. Each row expects one exact code, so a refusal
    // for the wrong reason fails too.
    struct Case {
        std::optional<std::string> user;
        std::string method;
        json::object params;
        int code;
    };
    // The codes also fix which check comes first: without an identity, the private channel answers
    // "unauthenticated" and not "forbidden". An identity that matches no user counts as
    // unauthenticated as well.
    std::vector<Case> cases = {
        // Only the author edits or deletes.
        {"bob", "message.update", {{"id", mid}, {"content", "hacked"}}, kForbidden},
        {"bob", "message.delete", {{"id", mid}}, kForbidden},
        // Private channels are for their members.
        {"carol", "message.list", {{"channel_id", secret}}, kForbidden},
        {"carol", "message.send", {{"channel_id", secret}, {"user_id", carol}, {"content", "hi"}}, kForbidden},
        {"carol", "channel.member.list", {{"channel_id", secret}}, kForbidden},
        {"carol", "channel.member.add", {{"channel_id", secret}, {"user_id", carol}}, kForbidden},
        {"carol", "thread.replies", {{"thread_id", secret_msg}}, kForbidden},
        {"dave", "message.list", {{"channel_id", dm}}, kForbidden},
        // A user acts only as themself.
        {"bob", "message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "as alice"}}, kForbidden},
        {"bob", "read.unread_counts", {{"workspace_id", ws}, {"user_id", carol}}, kForbidden},
        {"bob", "channel.list", {{"workspace_id", ws}, {"member_of", carol}}, kForbidden},
        {"bob", "user.update", {{"id", carol}, {"name", "x"}}, kForbidden},
        {"bob", "user.create", {{"name", "eve"}}, kForbidden},
        {"bob", "presence.mark_connection", {{"caller_id", carol}, {"online", true}, {"user_id", carol}}, kForbidden},
        // Without an identity, nothing on behalf of a user.
        {std::nullopt,
         "message.send",
         {{"channel_id", general}, {"user_id", alice}, {"content", "x"}},
         kUnauthenticated},
        {std::nullopt, "message.list", {{"channel_id", secret}}, kUnauthenticated},
        {std::nullopt, "workspace.create", {{"name", "x"}}, kUnauthenticated},
        {"mallory", "user.list", {}, kUnauthenticated},
        // Unknown ids.
        {"alice", "message.update", {{"id", 999999}, {"content", "x"}}, kNotFound},
        {"alice", "channel.member.list", {{"channel_id", 999999}}, kNotFound},
    };
    for (auto& c : cases) {
        std::string msg;
        // Built directly, because as() takes a name and the user of a row may be absent.
        Client client{*server, c.user};
        EXPECT_EQ(client.err(c.method, c.params, &msg), c.code) << c.method << ": " << msg;
    }
    // Nothing of the refused calls happened.
    auto feed = as("alice").ok("message.list", {{"channel_id", general}}).as_array();
    // Only alice's own message is there and its text is unchanged, so neither bob's edit, nor his
    // delete, nor his message in her name went through.
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].at("content"), "mine");
    // Private channels do not show to outsiders in the channel list.
    auto visible = as("carol").ok("channel.list", {{"workspace_id", ws}});
    for (const auto& ch : visible.as_array()) EXPECT_NE(ch.at("id").as_int64(), secret);
}

TEST_F(BackendTest, TrustedServiceCallsWorkWithoutIdentity) {
    // Without an identity, caller_id names the user for whom the call is made. With one, the call
    // must be for that same user: bob acting for carol is refused in AccessRefusals.
    auto online = anon().ok("presence.mark_connection", {{"caller_id", bob}, {"online", true}, {"user_id", bob}});
    EXPECT_EQ(online.at("status"), "online");
    anon().ok("typing.relay", {{"caller_id", bob}, {"channel_id", general}, {"kind", "start"}, {"user_name", "bob"}});
    // The kind is checked against known values, and this one is not among them.
    EXPECT_EQ(anon().err("typing.relay", {{"caller_id", bob}, {"channel_id", general}, {"kind", "sideways"}}),
              kInvalidParams);
    // Reads the status back through another method and another user, so it must have been stored
    // and not just returned.
    EXPECT_EQ(as("alice").ok("user.get", {{"id", bob}}).at("status"), "online");
    anon().ok("presence.mark_connection", {{"caller_id", bob}, {"online", false}, {"user_id", bob}});
    EXPECT_EQ(as("alice").ok("user.get", {{"id", bob}}).at("status"), "offline");
}

TEST_F(BackendTest, DirectMessagesAndFederatedUsers) {
    // The two users are enough to find the conversation; neither the channel's id nor its name is
    // given.
    auto found = as("bob").ok("channel.find_dm", {{"user_a", bob}, {"user_b", carol}});
    EXPECT_EQ(id_of(found), dm);
    // No conversation between these two is an ordinary answer, null, and not an error.
    EXPECT_TRUE(as("alice").ok("channel.find_dm", {{"user_a", alice}, {"user_b", carol}}).is_null());
    auto ch = as("bob").ok("channel.list", {{"workspace_id", ws}, {"member_of", bob}}).as_array();
    // Needed because the loop's checks run only when the conversation is in the list; without the
    // flag, a list that lacks it would pass.
    bool has_dm = false;
    for (const auto& c : ch)
        if (id_of(c) == dm) {
            has_dm = true;
            EXPECT_EQ(c.at("kind"), "dm");
            // The list carries the members along with the channel, so no separate member call is
            // needed.
            EXPECT_EQ(c.at("members").as_array().size(), 2u);
        }
    EXPECT_TRUE(has_dm);
}

TEST_F(BackendTest, MentionsFromAtNames) {
    // A name that belongs to nobody is left as plain text; the message is still accepted.
    as("alice").ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "ping @bob and @nobody"}});
    auto mentions = as("bob").ok("mention.list", {{"user_id", bob}, {"unread_only", true}}).as_array();
    ASSERT_EQ(mentions.size(), 1u);
    EXPECT_EQ(mentions[0].at("sender_name"), "alice");
    EXPECT_EQ(mentions[0].at("channel_id").as_int64(), general);
    // The message id appears twice in a mention, at the top and inside "data", and the two must
    // agree.
    EXPECT_EQ(mentions[0].at("data").at("message_id"), mentions[0].at("message_id"));
    // Marks one mention by its own id. The form with user_id, used in the next test, marks those
    // of the user.
    as("bob").ok("mention.mark_read", {{"mention_id", mentions[0].at("id")}});
    EXPECT_TRUE(as("bob").ok("mention.list", {{"user_id", bob}, {"unread_only", true}}).as_array().empty());
}

// general has alice, bob and carol; dave is in no channel.
TEST_F(BackendTest, BroadcastAndGroupMentionsReachMembersOnly) {
    // Asks as the user whose list it is, so the name and the id passed in must belong to the same
    // person.
    auto unread = [this](const std::string& who, std::int64_t id) {
        return as(who).ok("mention.list", {{"user_id", id}, {"unread_only", true}}).as_array().size();
    };
    auto clear = [this](const std::string& who, std::int64_t id) {
        as(who).ok("mention.mark_read", {{"user_id", id}});
    };
    struct Case {
        const char* content;
        std::size_t bob, carol, dave;
    };
    // Bob is the only one marked online, which is what sets @here apart from @channel in the table
    // below.
    anon().ok("presence.mark_connection", {{"caller_id", bob}, {"online", true}, {"user_id", bob}});
    auto team = id_of(as("alice").ok("group.create", {{"name", "crew"}, {"workspace_ids", json::array{}}}));
    // The group holds one member of general and one outsider, so @crew can show that the channel's
    // membership limits whom it reaches.
    for (auto member : {carol, dave})
        as("alice").ok("group.member.add", {{"group_id", team}, {"member_id", member}, {"member_type", "user"}});
    // Each row gives the unread mentions expected for bob, carol and dave. "@Everyone" shows that
    // case does not matter. "@crew" reaches carol, but not dave, who is outside the channel. Bob,
    // named twice over by "@channel and @bob", still gets one. In the last row the @ follows a
    // letter, as in a mail address, so nobody is mentioned.
    for (const auto& c : std::vector<Case>{{"@channel lunch?", 1, 1, 0},
                                           {"hey @Everyone", 1, 1, 0},
                                           {"anyone @here?", 1, 0, 0},
                                           {"@crew please look", 0, 1, 0},
                                           {"@channel and @bob, once each", 1, 1, 0},
                                           {"mail me at x@channel.example", 0, 0, 0}}) {
        as("alice").ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", c.content}});
        EXPECT_EQ(unread("bob", bob), c.bob) << c.content;
        EXPECT_EQ(unread("carol", carol), c.carol) << c.content;
        EXPECT_EQ(unread("dave", dave), c.dave) << c.content;
        EXPECT_EQ(unread("alice", alice), 0u) << "the sender: " << c.content;
        // Resets the count between rows; otherwise bob would stand at 2 after the second row. Dave
        // and alice are expected to stay at zero and need no reset.
        clear("bob", bob);
        clear("carol", carol);
    }
}

TEST_F(BackendTest, GroupConversationIsOneForTheSamePeople) {
    // The list names the others; the caller is added by the server, so two ids make a conversation
    // of three.
    auto made = as("alice").ok("channel.open_group_dm", {{"workspace_id", ws}, {"user_ids", json::array{bob, carol}}});
    EXPECT_EQ(made.at("kind"), "group_dm");
    EXPECT_EQ(made.at("is_private"), true);
    std::set<std::int64_t> members;
    // The members are plain ids here. A set is used because their order does not matter.
    for (const auto& m : made.at("members").as_array()) members.insert(m.as_int64());
    EXPECT_EQ(members, (std::set<std::int64_t>{alice, bob, carol}));
    // The same people, named in another order or by another of them: the same one.
    auto again =
        as("carol").ok("channel.open_group_dm", {{"workspace_id", ws}, {"user_ids", json::array{bob, alice, bob}}});
    EXPECT_EQ(id_of(again), id_of(made));
    // One more person is a different set of people and so a new conversation; the first is not
    // extended.
    auto more =
        as("alice").ok("channel.open_group_dm", {{"workspace_id", ws}, {"user_ids", json::array{bob, carol, dave}}});
    EXPECT_NE(id_of(more), id_of(made));
    // Alice and bob alone are two people, too few for a group conversation.
    EXPECT_EQ(as("alice").err("channel.open_group_dm", {{"workspace_id", ws}, {"user_ids", json::array{bob}}}),
              kInvalidParams);
    // An unknown id refuses the whole call, although the other one is valid.
    EXPECT_EQ(as("alice").err("channel.open_group_dm", {{"workspace_id", ws}, {"user_ids", json::array{bob, 99999}}}),
              kNotFound);
    // Outsiders neither see it nor post in it.
    EXPECT_EQ(as("dave").err("message.send", {{"channel_id", id_of(made)}, {"user_id", dave}, {"content", "hi"}}),
              kForbidden);
}

TEST_F(BackendTest, FullTextSearchRespectsVisibility) {
    as("alice").ok("message.send",
                   {{"channel_id", general}, {"user_id", alice}, {"content", "The quarterly roadmap is ready"}});
    as("bob").ok("message.send", {{"channel_id", secret}, {"user_id", bob}, {"content", "secret roadmap draft"}});
    // "roadm" is only the beginning of "roadmap", so words match by prefix. Bob is in both
    // channels and gets both messages.
    auto bob_hits = as("bob").ok("message.search", {{"query", "roadm"}, {"limit", 20}}).as_array();
    EXPECT_EQ(bob_hits.size(), 2u);
    auto carol_hits = as("carol").ok("message.search", {{"query", "roadmap"}, {"limit", 20}}).as_array();
    // Carol is not in the private channel, so its message is left out of her hits.
    ASSERT_EQ(carol_hits.size(), 1u);
    EXPECT_EQ(carol_hits[0].at("channel_name"), "general");
    // A quote, a star and a bracket mean something in full-text query syntax. Typed by a user they
    // must give an empty result and not an error.
    EXPECT_TRUE(as("carol").ok("message.search", {{"query", "\"*("}}).as_array().empty());
    // Edits and deletes reach the index.
    auto mid = id_of(carol_hits[0]);
    // The edit takes the searched word out of the text, so the old text must no longer be found.
    as("alice").ok("message.update", {{"id", mid}, {"content", "nothing here"}});
    EXPECT_TRUE(as("carol").ok("message.search", {{"query", "roadmap"}}).as_array().empty());
}

TEST_F(BackendTest, DevelopmentModeTrustsTheNamedActor) {
    // The old server has to be gone before the new one opens the same directory. Assigning
    // directly would build the second while the first is still running.
    server.reset();
    server = std::make_unique<InProcessBackend>(dir.path(), true);
    // The same kind of call is refused as unauthenticated outside this mode. Here the user_id in
    // the params stands in for the identity.
    auto m = anon().ok("message.send", {{"channel_id", general}, {"user_id", carol}, {"content", "dev"}});
    EXPECT_EQ(m.at("user_id").as_int64(), carol);
    // This call names no user in its params, so even in development mode nobody is authenticated.
    EXPECT_EQ(anon().ok("user.me").at("authenticated"), false);
    // An identity still wins over params when one is sent.
    EXPECT_EQ(as("bob").err("message.send", {{"channel_id", general}, {"user_id", carol}, {"content", "x"}}),
              kForbidden);
}

TEST_F(BackendTest, DataSurvivesARestart) {
    auto mid =
        id_of(as("alice").ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "durable"}}));
    as("bob").ok("message.toggle_react", {{"message_id", mid}, {"user_id", bob}, {"emoji", "✅"}});
    // Stopped before the next one starts, since both use the same directory.
    server.reset();
    server = std::make_unique<InProcessBackend>(dir.path(), false);
    auto feed = as("alice").ok("message.list", {{"channel_id", general}}).as_array();
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].at("content"), "durable");
    // Reactions are stored separately from the text a client sends, so their survival is checked
    // too.
    EXPECT_EQ(feed[0].at("reactions").as_array().size(), 1u);
    // Names still lead to the same user ids after the restart.
    EXPECT_EQ(as("bob").ok("user.me").at("user").at("id").as_int64(), bob);
    // Ids keep growing after the restart.
    auto next =
        id_of(as("alice").ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "after"}}));
    // Ids must not start over: a client that asks with since_id would otherwise miss new messages.
    EXPECT_GT(next, mid);
}

TEST_F(BackendTest, AttachmentsEtagAnd304) {
    // The file name has a non-ASCII letter, spaces and quotes on purpose, for the header checks
    // below. The data is base64: 16 characters with one "=" stand for 12 - 1 = 11 bytes.
    auto att =
        as("alice").ok("attachment.upload",
                       {{"filename", "naïve \"plan\".txt"}, {"data", "aGVsbG8gd29ybGQ="}, {"mime_type", "text/plain"}});
    auto aid = id_of(att);
    EXPECT_EQ(att.at("size_bytes"), 11);
    // Pending: only the uploader sees it.
    EXPECT_EQ(as("bob").get("/api/attachment/" + std::to_string(aid)).status, 403);
    // Sending a message with the file is what opens it to the readers of that channel. The text
    // may be empty when there is an attachment.
    as("alice").ok(
        "message.send",
        {{"channel_id", general}, {"user_id", alice}, {"content", ""}, {"attachment_ids", json::array{aid}}});
    auto r = as("bob").get("/api/attachment/" + std::to_string(aid));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello world");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_EQ(r.header("Content-Length"), "11");
    EXPECT_EQ(r.header("Cache-Control"), "private, no-cache");  // access is checked again before every 304
    auto disp = r.header("Content-Disposition").value_or("");
    // The plain filename is for clients that do not read the extended form. Only its start is
    // checked, so what takes the place of the "ï" is left open.
    EXPECT_EQ(disp.rfind("attachment; filename=\"na", 0), 0u) << disp;
    // The extended form carries the exact name as percent-encoded UTF-8: "ï" is two bytes, %C3%AF,
    // a space is %20 and a quote is %22.
    EXPECT_NE(disp.find("filename*=UTF-8''na%C3%AFve%20%22plan%22.txt"), std::string::npos) << disp;
    auto etag = r.header("ETag").value_or("");
    ASSERT_FALSE(etag.empty());
    // A weak tag would begin with W/ and not with the quote.
    EXPECT_EQ(etag.front(), '"');  // strong
    // Sending the tag back says that the client has these bytes already, so the reply has the tag
    // but no body.
    auto again = as("bob").get("/api/attachment/" + std::to_string(aid), {"If-None-Match: " + etag});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(again.header("ETag"), etag);
    // A tag that does not match gets the full reply again.
    EXPECT_EQ(as("bob").get("/api/attachment/" + std::to_string(aid), {"If-None-Match: \"other\""}).status, 200);
    // The JSON-RPC road gives the same bytes.
    auto got = as("carol").ok("attachment.get", {{"id", aid}, {"include_data", true}});
    EXPECT_EQ(got.at("data"), "aGVsbG8gd29ybGQ=");
    // The HTTP road uses status codes where JSON-RPC has error codes: 401 without an identity, 404
    // for an unknown id, 400 for an id that is not a number.
    EXPECT_EQ(anon().get("/api/attachment/" + std::to_string(aid)).status, 401);
    EXPECT_EQ(as("bob").get("/api/attachment/424242").status, 404);
    EXPECT_EQ(as("bob").get("/api/attachment/abc").status, 400);
    // In a private channel: members only.
    auto priv =
        id_of(as("bob").ok("attachment.upload", {{"filename", "p.png"}, {"data", "AAEC"}, {"mime_type", "image/png"}}));
    as("bob").ok("message.send",
                 {{"channel_id", secret}, {"user_id", bob}, {"content", "pic"}, {"attachment_ids", json::array{priv}}});
    // Carol is outside the private channel and is refused, while alice, a member, gets the file.
    EXPECT_EQ(as("carol").get("/api/attachment/" + std::to_string(priv)).status, 403);
    auto img = as("alice").get("/api/attachment/" + std::to_string(priv));
    EXPECT_EQ(img.status, 200);
    // An image is offered for display in the page, while the text file above was offered as a
    // download.
    EXPECT_EQ(img.header("Content-Disposition").value_or("").rfind("inline;", 0), 0u);
}

TEST_F(BackendTest, HttpLevelErrors) {
    auto c = as("alice");
    EXPECT_EQ(c.get("/nope").status, 404);
    // The path exists but is meant for POST, hence 405 and not 404.
    EXPECT_EQ(c.get("/rpc").status, 405);
    auto doc = c.get("/openrpc.json");
    EXPECT_EQ(doc.status, 200);
    EXPECT_EQ(json::parse(doc.body).at("openrpc"), "1.2.6");
    // A body above 32 MiB is refused with 413 before it is read.
    auto big = c.raw("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 40000000\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(big.status, 413);
    // This is not even a request line, so the answer is 400 without any JSON-RPC reply.
    EXPECT_EQ(c.raw("GARBAGE\r\n\r\n").status, 400);
    // A client that leaves mid-request does not hurt the server.
    send_and_close(server->rpc_sock(), "POST /rpc HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\"");
    EXPECT_EQ(c.ok("system.ping").at("pong"), true);
    // Replies are plain Content-Length bodies, then the connection closes.
    auto ping = c.post_body(R"({"jsonrpc":"2.0","id":1,"method":"system.ping"})");
    // The length counts bytes and must equal the body received; chunked encoding would show as a
    // Transfer-Encoding header.
    EXPECT_EQ(ping.header("Content-Length"), std::to_string(ping.body.size()));
    EXPECT_FALSE(ping.header("Transfer-Encoding"));
}

}  // namespace
