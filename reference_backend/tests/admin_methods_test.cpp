// The methods behind the administration dashboard: the members it reads, the
// changes an administrator makes to what others own, cascades and the events
// that tell the chat clients.
#include "backend_harness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace vbt;

namespace {

// JSON-RPC 2.0 fixes -32602 for invalid params. The three codes below lie in -32000 to -32099, the
// range it leaves to servers.
constexpr int kInvalidParams = -32602;
constexpr int kForbidden = -32003;
constexpr int kNotFound = -32004;
constexpr int kConflict = -32009;

std::int64_t id_of(const json::value& v) { return v.at("id").as_int64(); }

// A set, so the tests do not depend on the order in which the server lists the recipients; a user
// listed twice would count once.
std::set<std::int64_t> recipients(const json::object& env) {
    std::set<std::int64_t> out;
    for (const auto& r : env.at("recipients").as_array()) out.insert(r.as_int64());
    return out;
}

// Envelopes by event type.
std::map<std::string, std::vector<json::object>> by_type(EventReader& reader) {
    // Drains the reader for its whole window, so call it after the change under test. Envelopes of
    // one type keep their order of arrival. Looking up a type that never came yields an empty
    // vector, which is why the tests assert the size before they use [0].
    std::map<std::string, std::vector<json::object>> out;
    for (auto& env : reader.drain()) out[std::string(env.at("event").at("type").as_string())].push_back(env);
    return out;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory,
// database and ids and may delete what it likes.
class AdminMethodsTest : public ::testing::Test {
protected:
    // Declared before server, so it is destroyed after it and the directory outlives the backend
    // that keeps its database and sockets there.
    TempDir dir;
    std::unique_ptr<InProcessBackend> server;
    // alice is the administrator (the first user); carol owns a workspace of her own.
    std::int64_t alice = 0, bob = 0, carol = 0, ws = 0, general = 0, carol_ws = 0, carol_channel = 0, carol_message = 0;

    // The order matters: the first user is created without an identity and becomes the
    // administrator, who then creates the others. The result is two workspaces with one channel
    // each, bob in both channels and one message in carol's. Tests count on these numbers.
    void SetUp() override {
        server = std::make_unique<InProcessBackend>(dir.path(), false);
        alice = id_of(anon().ok("user.create", {{"name", "alice"}, {"email", "alice@example.com"}}));
        bob = id_of(as("alice").ok("user.create", {{"name", "bob"}}));
        carol = id_of(as("alice").ok("user.create", {{"name", "carol"}, {"alias", "cc"}}));
        ws = id_of(as("alice").ok("workspace.create", {{"name", "W"}, {"description", "main"}}));
        general = id_of(as("alice").ok("channel.create", {{"workspace_id", ws}, {"name", "general"}}));
        // bob joins by his own call, here and in carol's channel below. That membership makes him
        // a recipient of channel events and lets the tests tell a member from an administrator.
        as("bob").ok("channel.member.add", {{"channel_id", general}, {"user_id", bob}});
        carol_ws = id_of(as("carol").ok("workspace.create", {{"name", "Carol's"}}));
        carol_channel = id_of(as("carol").ok("channel.create", {{"workspace_id", carol_ws}, {"name", "plans"}}));
        as("bob").ok("channel.member.add", {{"channel_id", carol_channel}, {"user_id", bob}});
        carol_message = id_of(as("carol").ok("message.send", {{"channel_id", carol_channel}, {"content", "hello"}}));
    }

    Client as(const std::string& user) const { return Client{*server, user}; }
    // Without a user name the request carries no X-Vorn-User header.
    Client anon() const { return Client{*server, std::nullopt}; }
};

// Every list and figure the dashboard draws carries the members it reads.
TEST_F(AdminMethodsTest, AnswersCarryTheMembersTheDashboardReads) {
    // Gives message.list something to return, since the list cases below refuse an empty answer,
    // and brings the message count to two.
    as("alice").ok("message.send", {{"channel_id", general}, {"content", "first"}});
    struct Case {
        std::string method;
        json::object params;
        // True when the result is an array whose items are each checked, false when the result
        // itself is the object to check.
        bool list;
        std::vector<std::string> members;
    };
    const std::vector<Case> cases = {
        {"system.metrics", {}, false, {"workspaces", "channels", "users", "messages", "documents", "groups"}},
        {"rpc.health", {}, false, {"status", "uptime_secs"}},
        {"system.ping", {}, false, {"pong"}},
        {"workspace.list", {}, true, {"id", "name", "description", "created_at"}},
        {"channel.list",
         {{"workspace_id", ws}},
         true,
         {"id", "name", "kind", "is_private", "description", "created_at", "archived_at"}},
        {"user.list", {}, true, {"id", "name", "alias", "email", "status", "status_text", "created_at"}},
        {"message.list",
         {{"channel_id", general}, {"limit", 50}},
         true,
         {"id", "user_id", "content", "created_at", "deleted_at", "edited_at", "thread_id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto result = as("alice").ok(c.method, c.params);
        std::vector<json::value> items;
        if (c.list) {
            ASSERT_TRUE(result.is_array());
            // Without this an empty list would pass, as no item would be looked at.
            ASSERT_FALSE(result.as_array().empty());
            items.assign(result.as_array().begin(), result.as_array().end());
        } else {
            items.push_back(result);
        }
        // Presence is what counts: a member that is there but null, such as deleted_at on a
        // message that was not deleted, passes.
        for (const auto& item : items)
            for (const auto& member : c.members) EXPECT_TRUE(item.as_object().contains(member)) << member;
    }
    auto metrics = as("alice").ok("system.metrics");
    // The workspaces are W and Carol's, the users alice, bob and carol, and the messages carol's
    // hello and the one sent above.
    EXPECT_EQ(metrics.at("workspaces"), 2);
    EXPECT_EQ(metrics.at("users"), 3);
    EXPECT_EQ(metrics.at("messages"), 2);
    EXPECT_TRUE(as("alice").ok("rpc.health").at("uptime_secs").is_int64());
}

// Sends m0 to m54 and checks both ends of each answer. With limit 50 the list starts at sent[55 -
// 50], which is m5, and ends at m54. Limit 1 gives m54 alone, and limit 100 gives all 55 from m0
// on.
TEST_F(AdminMethodsTest, MessageListLimitGivesTheNewestOldestFirst) {
    std::vector<std::int64_t> sent;
    for (int i = 0; i < 55; ++i)
        sent.push_back(
            id_of(as("alice").ok("message.send", {{"channel_id", general}, {"content", "m" + std::to_string(i)}})));
    // A null limit counts as not given and yields the default of 50.
    const struct {
        json::value limit;
        std::size_t expected;
    } cases[] = {{50, 50}, {1, 1}, {100, 55}, {nullptr, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(json::serialize(c.limit));
        auto list = as("alice").ok("message.list", {{"channel_id", general}, {"limit", c.limit}}).as_array();
        // Must be an ASSERT: front() and back() below are not allowed on an empty array.
        ASSERT_EQ(list.size(), c.expected);
        EXPECT_EQ(id_of(list.back()), sent.back());
        EXPECT_EQ(id_of(list.front()), sent[sent.size() - c.expected]);
    }
    // Zero, a negative number and a number written as text are refused, not clamped or converted.
    for (json::value bad : {json::value(0), json::value(-3), json::value("50")})
        EXPECT_EQ(as("alice").err("message.list", {{"channel_id", general}, {"limit", bad}}), kInvalidParams);
}

// An administrator changes what others own; anyone else is refused.
TEST_F(AdminMethodsTest, AdministratorManagesWhatOthersOwn) {
    struct Case {
        std::string method;
        // A function, so each call gets a params object of its own; the lambdas take the ids from
        // the fixture by reference.
        std::function<json::object()> params;
    };
    // The order is part of the test, because the cases share one set of rows. Edits come first,
    // then the message is deleted before its channel, and the channel and carol before the
    // workspace. A delete moved up would make later cases answer kNotFound.
    const std::vector<Case> cases = {
        {"workspace.update",
         [&] {
             return json::object{{"id", carol_ws}, {"name", "Renamed"}, {"description", "d"}};
         }},
        {"channel.update",
         [&] {
             return json::object{{"id", carol_channel}, {"name", "plans-2"}, {"description", "d"}};
         }},
        {"user.update",
         [&] {
             return json::object{{"id", carol},      {"name", "carol"},        {"email", "c@example.com"},
                                 {"status", "away"}, {"status_text", "lunch"}, {"alias", "cc"}};
         }},
        {"message.send",
         [&] {
             // bob is a member of this channel, so what he is refused is writing in carol's name,
             // not access to the channel.
             return json::object{{"channel_id", carol_channel}, {"user_id", carol}, {"content", "as carol"}};
         }},
        {"message.update",
         [&] {
             return json::object{{"id", carol_message}, {"content", "edited"}};
         }},
        {"channel.archive",
         [&] {
             return json::object{{"id", carol_channel}};
         }},
        {"message.delete",
         [&] {
             return json::object{{"id", carol_message}};
         }},
        {"channel.delete",
         [&] {
             return json::object{{"id", carol_channel}};
         }},
        {"user.delete",
         [&] {
             return json::object{{"id", carol}};
         }},
        {"workspace.delete",
         [&] {
             return json::object{{"id", carol_ws}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // bob goes first with the same params. His refused call must leave the row in place, since
        // alice's call right after it needs that row.
        EXPECT_EQ(as("bob").err(c.method, c.params()), kForbidden);
        as("alice").ok(c.method, c.params());
    }
    // Shows that user.delete really removed carol and did not just answer without an error.
    auto carol_after = as("alice").err("user.get", {{"id", carol}});
    EXPECT_EQ(carol_after, kNotFound);
}

// SetUp gave carol the alias cc, so its null shows that empty text clears a stored value. For
// email and status_text the null shows that empty text is not kept as an empty string.
TEST_F(AdminMethodsTest, UserUpdateClearsOptionalFieldsWithEmptyText) {
    auto u = as("alice").ok(
        "user.update",
        {{"id", carol}, {"name", "carol"}, {"email", ""}, {"status", "dnd"}, {"status_text", ""}, {"alias", ""}});
    EXPECT_TRUE(u.at("email").is_null());
    EXPECT_TRUE(u.at("alias").is_null());
    EXPECT_TRUE(u.at("status_text").is_null());
    EXPECT_EQ(u.at("status"), "dnd");
}

TEST_F(AdminMethodsTest, WorkspaceDeleteTakesItsChannelsMessagesAndDocumentsAndTellsTheMembers) {
    as("carol").ok("document.create", {{"workspace_id", carol_ws}, {"title", "Plan"}, {"content", "x"}});
    // Taken after the document is created, so that each of the four counts has exactly one row to
    // lose.
    auto before = as("alice").ok("system.metrics");
    // Connected before the delete, so the reader is there when the event goes out.
    EventReader reader(server->events_sock());
    as("alice").ok("workspace.delete", {{"id", carol_ws}});
    auto events = by_type(reader);
    ASSERT_EQ(events["channel.removed"].size(), 1u);
    // Both members of carol's channel are told. alice, who made the change, is not a member and is
    // not among the recipients.
    EXPECT_EQ(recipients(events["channel.removed"][0]), (std::set<std::int64_t>{carol, bob}));
    EXPECT_EQ(events["channel.removed"][0].at("event").at("channel_id"), carol_channel);

    auto after = as("alice").ok("system.metrics");
    EXPECT_EQ(after.at("workspaces").as_int64(), before.at("workspaces").as_int64() - 1);
    EXPECT_EQ(after.at("channels").as_int64(), before.at("channels").as_int64() - 1);
    EXPECT_EQ(after.at("messages").as_int64(), before.at("messages").as_int64() - 1);
    EXPECT_EQ(after.at("documents").as_int64(), before.at("documents").as_int64() - 1);
    EXPECT_EQ(as("alice").err("channel.get", {{"id", carol_channel}}), kNotFound);
    EXPECT_EQ(as("alice").err("message.get", {{"id", carol_message}}), kNotFound);
    // A second delete finds nothing and is reported as such, unlike a repeated archive.
    EXPECT_EQ(as("alice").err("workspace.delete", {{"id", carol_ws}}), kNotFound);
}

// The chat clients hear of each channel change; a repeated archive is a no-op.
TEST_F(AdminMethodsTest, ChannelChangesReachTheMembersOnce) {
    EventReader reader(server->events_sock());
    // Sends the name the channel already has: keeping it must not count as a clash with itself.
    as("alice").ok("channel.update", {{"id", carol_channel}, {"name", "plans"}, {"description", "new"}});
    auto first = as("alice").ok("channel.archive", {{"id", carol_channel}});
    // The second call answers with the time of the first. The size check below also proves that it
    // sent no second channel.archived event.
    auto again = as("alice").ok("channel.archive", {{"id", carol_channel}});
    EXPECT_EQ(first.at("archived_at"), again.at("archived_at"));
    as("alice").ok("channel.delete", {{"id", carol_channel}});
    auto events = by_type(reader);
    const std::set<std::int64_t> members{carol, bob};
    for (const char* type : {"channel.updated", "channel.archived", "channel.removed"}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(events[type].size(), 1u);
        EXPECT_EQ(recipients(events[type][0]), members);
    }
    // The event carries the same time as the answer, so a client that hears of the archive and one
    // that asked for it agree.
    EXPECT_EQ(events["channel.archived"][0].at("event").at("archived_at"), first.at("archived_at"));
    EXPECT_EQ(events["channel.updated"][0].at("event").at("channel").at("description"), "new");
}

TEST_F(AdminMethodsTest, ChannelRenameKeepsNamesUniqueInTheWorkspace) {
    auto other = id_of(as("alice").ok("channel.create", {{"workspace_id", ws}, {"name", "random"}}));
    std::string message;
    // The workspace already has general, and General differs only in case, so names are compared
    // without regard to case.
    EXPECT_EQ(as("alice").err("channel.update", {{"id", other}, {"name", "General"}}, &message), kConflict);
    // The error text repeats the refused name, so the dashboard can show which name clashed.
    EXPECT_NE(message.find("General"), std::string::npos) << message;
    // Its own name in another case, and a name used in another workspace, are fine.
    EXPECT_EQ(as("alice").ok("channel.update", {{"id", other}, {"name", "Random"}}).at("name"), "Random");
    EXPECT_EQ(as("alice").ok("channel.update", {{"id", other}, {"name", "plans"}}).at("name"), "plans");
}

// carol is in the group and in one channel, her own. Deleting her must clear both memberships,
// while bob keeps his.
TEST_F(AdminMethodsTest, UserDeleteLeavesNoGroupMembershipAndTellsChannelMembers) {
    auto group = id_of(as("alice").ok("group.create", {{"name", "team"}}));
    as("alice").ok("group.member.add", {{"group_id", group}, {"member_id", carol}, {"member_type", "user"}});
    as("alice").ok("group.member.add", {{"group_id", group}, {"member_id", bob}, {"member_type", "user"}});
    EventReader reader(server->events_sock());
    as("alice").ok("user.delete", {{"id", carol}});

    auto members = as("alice").ok("group.member.list", {{"group_id", group}}).as_array();
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].at("member_id"), bob);
    auto events = by_type(reader);
    // One event, because she was in one channel.
    ASSERT_EQ(events["channel.member_left"].size(), 1u);
    const auto& left = events["channel.member_left"][0];
    // The recipients are those who remain: bob is told, and carol, already gone, is not listed.
    EXPECT_EQ(recipients(left), (std::set<std::int64_t>{bob}));
    EXPECT_EQ(left.at("event").at("channel_id"), carol_channel);
    EXPECT_EQ(left.at("event").at("user_id"), carol);
    // Her message stays, without an author.
    EXPECT_TRUE(as("alice").ok("message.get", {{"id", carol_message}}).at("user_id").is_null());
}

}  // namespace
