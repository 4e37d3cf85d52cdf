// Groups: members of type user or group, resolution through nested groups
// (cycles included), and the security rights that members gain through them.
#include "backend_harness.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace vbt;

namespace {

// -32602 is JSON-RPC's own code for invalid params; the two below lie in the range that the
// protocol leaves to the server. The tests compare exact codes, so a refusal for the wrong reason
// fails too.
constexpr int kInvalidParams = -32602;
constexpr int kForbidden = -32003;
constexpr int kNotFound = -32004;

// Both accessors throw when the key is missing or the value is no signed integer, so a malformed
// reply ends the test at once and no bogus id travels on into later calls.
std::int64_t id_of(const json::value& v) { return v.at("id").as_int64(); }

// GoogleTest builds a new fixture for each test, so each one starts from an empty directory and
// its own backend. Ids and group names therefore can't clash between tests, but nothing made in
// one test can be relied on in another.
class GroupMethodsTest : public ::testing::Test {
protected:
    // Declared before server so that it is destroyed after it: members go in reverse order, and
    // the backend works on this path until it is gone.
    TempDir dir;
    std::unique_ptr<InProcessBackend> server;
    // alice is the administrator (the first user); bob and carol are not.
    std::int64_t alice = 0, bob = 0, carol = 0, ws1 = 0, ws2 = 0, ch1 = 0, ch2 = 0;

    void SetUp() override {
        server = std::make_unique<InProcessBackend>(dir.path(), false);
        // No user exists yet, so this call goes out without a name. It has to come first, since
        // being first is what makes alice the administrator whom the helpers below act as.
        alice = id_of(anon().ok("user.create", {{"name", "alice"}}));
        // The email is there for the resolution test, which checks that a resolved user carries
        // it.
        bob = id_of(as("alice").ok("user.create", {{"name", "bob"}, {"email", "bob@example.com"}}));
        carol = id_of(as("alice").ok("user.create", {{"name", "carol"}}));
        // Two workspaces with one channel each let a test tell a right that is limited to one
        // workspace from a right that holds in both.
        ws1 = id_of(as("alice").ok("workspace.create", {{"name", "One"}}));
        ws2 = id_of(as("alice").ok("workspace.create", {{"name", "Two"}}));
        ch1 = id_of(as("alice").ok("channel.create", {{"workspace_id", ws1}, {"name", "one"}}));
        ch2 = id_of(as("alice").ok("channel.create", {{"workspace_id", ws2}, {"name", "two"}}));
    }

    // Dereferences server, so it may be called only after SetUp has built the backend.
    Client as(const std::string& user) const { return Client{*server, user}; }
    Client anon() const { return Client{*server, std::nullopt}; }

    // An empty workspace list sets no limit: the rights table below expects such a group's
    // channel_manage to reach the channels of both workspaces.
    std::int64_t group(const std::string& name, json::array workspaces = {}) {
        return id_of(as("alice").ok("group.create", {{"name", name}, {"workspace_ids", workspaces}}));
    }
    void add(std::int64_t group_id, std::int64_t member, const char* type) {
        as("alice").ok("group.member.add", {{"group_id", group_id}, {"member_id", member}, {"member_type", type}});
    }
    // Asks for the users reached through any depth of nesting and keeps only their names. The set
    // drops order and duplicates, so a test that cares about a user being listed twice must read
    // the reply itself.
    std::set<std::string> resolved(std::int64_t group_id) {
        std::set<std::string> names;
        auto result = as("alice").ok("group.members.resolve", {{"group_id", group_id}});
        for (const auto& u : result.at("users").as_array()) names.insert(std::string(u.at("name").as_string()));
        return names;
    }
    // Sends a list with one right in it. Leaving workspaces empty puts no limit on the right,
    // though the group's own workspaces can still narrow it.
    void grant(std::int64_t group_id, const std::string& right, json::array workspaces = {}) {
        as("alice").ok("group.rights.set",
                       {{"group_id", group_id},
                        {"rights", json::array{json::object{{"right", right}, {"workspace_ids", workspaces}}}}});
    }
};

TEST_F(GroupMethodsTest, MembersAreUsersOrGroupsAndIdsMayBeText) {
    auto team = group("team"), other = group("other");
    struct Case {
        const char* name;
        json::object params;
        int error;  // 0: added
    };
    // The cases run in order against the same group, and the four that succeed build the
    // membership checked afterwards. An id that is well formed but names nobody is "not found",
    // while "12a" is invalid and must not be read as 12. A group is refused as its own direct
    // member, although longer cycles are accepted, as the resolution test shows.
    const Case cases[] = {
        {"user by number", {{"member_id", bob}, {"member_type", "user"}}, 0},
        {"user by text", {{"member_id", std::to_string(carol)}, {"member_type", "user"}}, 0},
        {"group", {{"member_id", other}, {"member_type", "group"}}, 0},
        {"type defaults to user", {{"member_id", alice}}, 0},
        {"the group itself", {{"member_id", team}, {"member_type", "group"}}, kInvalidParams},
        {"unknown type", {{"member_id", bob}, {"member_type", "robot"}}, kInvalidParams},
        {"missing user", {{"member_id", 9999}, {"member_type", "user"}}, kNotFound},
        {"missing group", {{"member_id", 9999}, {"member_type", "group"}}, kNotFound},
        {"text that is no id", {{"member_id", "12a"}, {"member_type", "user"}}, kInvalidParams},
    };
    for (const auto& c : cases) {
        // Copied because the table is const and the group's id still has to be put in.
        auto params = c.params;
        params["group_id"] = team;
        if (c.error == 0)
            as("alice").ok("group.member.add", params);
        else
            EXPECT_EQ(as("alice").err("group.member.add", params), c.error) << c.name;
    }
    // Pairs of name and type, compared without regard to order. Exactly four of them also proves
    // that the five refused calls left nothing behind.
    std::set<std::pair<std::string, std::string>> members;
    auto listed = as("alice").ok("group.member.list", {{"group_id", team}});
    for (const auto& m : listed.as_array())
        members.emplace(std::string(m.at("name").as_string()), std::string(m.at("member_type").as_string()));
    EXPECT_EQ(members, (std::set<std::pair<std::string, std::string>>{
                           {"alice", "user"}, {"bob", "user"}, {"carol", "user"}, {"other", "group"}}));
    // Counts direct members: three users and the group "other" make 4. Were nested groups resolved
    // instead, the count would be 3, since "other" is empty.
    EXPECT_EQ(as("alice").ok("group.get", {{"id", team}}).at("member_count"), 4);

    // Removal takes the id as text as well. Repeating it with the numeric id must then find no
    // such member, which shows that both forms name the same one.
    as("alice").ok("group.member.remove",
                   {{"group_id", team}, {"member_id", std::to_string(other)}, {"member_type", "group"}});
    EXPECT_EQ(
        as("alice").err("group.member.remove", {{"group_id", team}, {"member_id", other}, {"member_type", "group"}}),
        kNotFound);
}

// Users and groups number apart, so one id may name a member of each kind:
// a removal without a type then names neither and removes nothing.
TEST_F(GroupMethodsTest, RemovingAMemberWhoseIdNamesBothKindsNeedsTheType) {
    auto team = group("team");
    // A user and a group with the same id: whichever numbers lower is made again.
    std::int64_t user = bob, shared = group("twin");
    std::string user_name = "bob";
    // Raises whichever id is lower until the two meet; this ends because new ids keep growing. If
    // the user had id 2 and the group 5, users would be made until one got 5. If one side skips
    // past the other, the other catches up in turn. The counter keeps the new names distinct.
    for (int made = 0; user != shared; ++made) {
        if (user < shared) {
            user_name = "user" + std::to_string(made);
            user = id_of(as("alice").ok("user.create", {{"name", user_name}}));
        } else {
            shared = group("twin" + std::to_string(made));
        }
    }
    add(team, user, "user");
    add(team, shared, "group");
    // carol's id differs from the shared one, since that belongs to another user, so within this
    // group it names one member only.
    add(team, carol, "user");
    struct Case {
        const char* name;
        json::object params;
        int error;  // 0: removed
        // Names still in the group after this case. Each case starts from what the one before it
        // left.
        std::set<std::string> left;
    };
    // Read back from the backend because the loop may have replaced the first twin with a later
    // one under another name.
    const std::string twin = std::string(as("alice").ok("group.get", {{"id", shared}}).at("name").as_string());
    // Ambiguity is judged by the members of this group, not by what exists elsewhere. Once the
    // user has been taken out, the same id without a type is accepted and removes the group, even
    // though that user still exists. Trying it once more finds nothing and gives "not found".
    const Case cases[] = {
        {"both kinds, no type", {{"member_id", user}}, kInvalidParams, {user_name, twin, "carol"}},
        {"one kind, no type", {{"member_id", carol}}, 0, {user_name, twin}},
        {"both kinds, the user named", {{"member_id", user}, {"member_type", "user"}}, 0, {twin}},
        {"the group left, no type", {{"member_id", shared}}, 0, {}},
        {"nothing left, no type", {{"member_id", shared}}, kNotFound, {}},
    };
    for (const auto& c : cases) {
        auto params = c.params;
        params["group_id"] = team;
        std::string message;
        if (c.error == 0)
            as("alice").ok("group.member.remove", params);
        else
            EXPECT_EQ(as("alice").err("group.member.remove", params, &message), c.error) << c.name;
        // Other bad parameters share this code, so the text is checked to make sure that the
        // ambiguity is what was refused.
        if (c.error == kInvalidParams) EXPECT_NE(message.find("both a user and a group"), std::string::npos) << message;
        // Listed after refused calls too, which is how the first case proves that nothing was
        // removed.
        std::set<std::string> left;
        const auto listed = as("alice").ok("group.member.list", {{"group_id", team}});
        for (const auto& m : listed.as_array()) left.insert(std::string(m.at("name").as_string()));
        EXPECT_EQ(left, c.left) << c.name;
    }
}

TEST_F(GroupMethodsTest, ResolutionFollowsNestedGroupsAndEndsOnCycles) {
    // a holds bob and b; b holds carol and a (a cycle); c holds a; d is empty; e holds only itself through f.
    auto a = group("a"), b = group("b"), c = group("c"), d = group("d"), e = group("e"), f = group("f");
    add(a, bob, "user");
    add(a, b, "group");
    add(b, carol, "user");
    // Closes the cycle. The backend accepts it, so the resolution itself has to notice groups it
    // has already visited, or it would never end.
    add(b, a, "group");
    add(c, a, "group");
    add(e, f, "group");
    add(f, e, "group");
    // From a, bob is direct and carol comes through b; from b, carol is direct and bob comes
    // through a; c gets both through a. Between them e and f hold no user, so following their
    // cycle must end with an empty result.
    const std::pair<std::int64_t, std::set<std::string>> cases[] = {
        {a, {"bob", "carol"}}, {b, {"bob", "carol"}}, {c, {"bob", "carol"}}, {d, {}}, {e, {}},
    };
    for (const auto& [g, names] : cases) EXPECT_EQ(resolved(g), names) << "group " << g;
    // A user reached twice is listed once, with the user's fields.
    add(c, bob, "user");
    // bob is now both a direct member of c and reachable through a, so a list without duplicates
    // has two entries, bob and carol. The array is read directly because resolved() would hide a
    // repeated name.
    auto users = as("alice").ok("group.members.resolve", {{"group_id", c}}).at("users").as_array();  // a copy
    // ASSERT rather than EXPECT: the next line indexes the array and must not run on an empty one.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].at("email"), "bob@example.com");
}

TEST_F(GroupMethodsTest, RightsApplyThroughNestedGroupsWithinTheirWorkspaces) {
    struct Case {
        const char* name;
        const char* right;
        // Limits on the right itself and on the group that holds it; an empty list is no limit.
        // Both apply at once, so a right for ws1 held by a group of ws2 works in neither.
        json::array right_workspaces;
        json::array group_workspaces;
        bool ch1, ch2, ws1, create_group;  // channel.update in ws1 / ws2, workspace.update of ws1, group.create
    };
    // workspace_admin covers the workspace and its channels, whereas workspace_manage reaches the
    // workspace but not the channels, and group_manage neither of them. Only admin passes all four
    // calls.
    const Case cases[] = {
        {"none", nullptr, {}, {}, false, false, false, false},
        {"channel_manage everywhere", "channel_manage", {}, {}, true, true, false, false},
        {"channel_manage in ws1", "channel_manage", {ws1}, {}, true, false, false, false},
        {"channel_manage of a group of ws2", "channel_manage", {}, {ws2}, false, true, false, false},
        {"channel_manage in ws1 of a group of ws2", "channel_manage", {ws1}, {ws2}, false, false, false, false},
        {"workspace_admin in ws1", "workspace_admin", {ws1}, {}, true, false, true, false},
        {"workspace_manage", "workspace_manage", {}, {}, false, false, true, false},
        {"group_manage", "group_manage", {}, {}, false, false, false, true},
        {"admin", "admin", {}, {}, true, true, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // bob gains the rights of `holder` through `inner`, a group nested in it.
        auto holder = group("holder" + std::to_string(n), c.group_workspaces);
        // Both names use the same number, and the increment comes last: holder0 goes with inner0,
        // and the next case starts at 1.
        auto inner = group("inner" + std::to_string(n++));
        add(holder, inner, "group");
        add(inner, bob, "user");
        // The first case has a null right and grants nothing; building a std::string from that
        // null pointer would be undefined behaviour.
        if (c.right) grant(holder, c.right, c.right_workspaces);
        // Tells a refusal from any other failure: a reply without a result must carry the
        // forbidden code, so a mistyped parameter can't pass for a missing right.
        auto allowed = [&](const char* method, json::object params) {
            auto reply = as("bob").call(method, params);
            if (reply.contains("result")) return true;
            EXPECT_EQ(reply.at("error").at("code"), kForbidden) << c.name << ": " << method;
            return false;
        };
        EXPECT_EQ(allowed("channel.update", {{"id", ch1}, {"description", c.name}}), c.ch1) << c.name;
        EXPECT_EQ(allowed("channel.update", {{"id", ch2}, {"description", c.name}}), c.ch2) << c.name;
        EXPECT_EQ(allowed("workspace.update", {{"id", ws1}, {"description", c.name}}), c.ws1) << c.name;
        EXPECT_EQ(allowed("group.create", {{"name", std::string("by bob ") + std::to_string(n)}}), c.create_group)
            << c.name;
        // Cuts bob off before the next case. Otherwise rights would pile up, and "channel_manage
        // everywhere" would make the channel calls of later cases succeed. No type is needed, as
        // bob is the only member of inner.
        as("alice").ok("group.member.remove", {{"group_id", inner}, {"member_id", bob}});
    }
    // Without the membership the rights are gone.
    EXPECT_EQ(as("bob").err("channel.update", {{"id", ch1}, {"description", "x"}}), kForbidden);
}

TEST_F(GroupMethodsTest, GroupManagersCannotHandOutTheAdminRight) {
    auto managers = group("managers"), admins = group("admins"), inside = group("inside");
    add(managers, bob, "user");
    // bob gets group_manage alone. The admin right sits on a separate group, and inside gains it
    // by being nested there.
    grant(managers, "group_manage");
    grant(admins, "admin");
    add(admins, inside, "group");
    // Everything but the admin right is a group manager's to change.
    as("bob").ok("group.member.add", {{"group_id", managers}, {"member_id", carol}, {"member_type", "user"}});
    // group_manage stays in the list because carol's group.create further down depends on this
    // group holding it.
    as("bob").ok("group.rights.set", {{"group_id", managers},
                                      {"rights", json::array{json::object{{"right", "group_manage"}},
                                                             json::object{{"right", "workspace_manage"}}}}});
    // Each route to the admin right is closed: granting it to one's own group, changing the rights
    // or members of a group that has it, and joining a group that only inherits it. The fourth
    // case is the least obvious, since inside has no right of its own.
    const std::pair<const char*, json::object> denied[] = {
        {"group.rights.set", {{"group_id", managers}, {"rights", json::array{json::object{{"right", "admin"}}}}}},
        {"group.rights.set", {{"group_id", admins}, {"rights", json::array{}}}},
        {"group.member.add", {{"group_id", admins}, {"member_id", bob}, {"member_type", "user"}}},
        {"group.member.add", {{"group_id", inside}, {"member_id", bob}, {"member_type", "user"}}},
        {"group.member.remove", {{"group_id", admins}, {"member_id", inside}}},
    };
    for (const auto& [method, params] : denied) EXPECT_EQ(as("bob").err(method, params), kForbidden) << method;
    EXPECT_EQ(resolved(admins), std::set<std::string>{});
    // One right left means that the refused call with an empty list did not clear it.
    EXPECT_EQ(as("alice").ok("group.rights.get", {{"group_id", admins}}).as_array().size(), 1u);
    // carol, made a manager by bob, manages groups; a user outside every group does not.
    as("carol").ok("group.create", {{"name", "carol's"}});
    auto dave = id_of(as("alice").ok("user.create", {{"name", "dave"}}));
    EXPECT_EQ(as("dave").err("group.member.add", {{"group_id", managers}, {"member_id", dave}}), kForbidden);
}

TEST_F(GroupMethodsTest, MessageUpdateTakesTheIdAsNumberOrText) {
    as("alice").ok("channel.member.add", {{"channel_id", ch1}, {"user_id", bob}});
    auto id = id_of(as("bob").ok("message.send", {{"channel_id", ch1}, {"content", "first"}}));
    EXPECT_EQ(as("bob").ok("message.update", {{"id", std::to_string(id)}, {"content", "second"}}).at("content"),
              "second");
    EXPECT_EQ(as("bob").ok("message.update", {{"id", id}, {"content", "third"}}).at("content"), "third");
    // Each of these is rejected as malformed rather than reported as not found; that holds for
    // "-1" as well, although it reads as a number.
    for (json::value bad : {json::value("1x"), json::value(""), json::value("-1"), json::value(1.5)})
        EXPECT_EQ(as("bob").err("message.update", {{"id", bad}, {"content", "x"}}), kInvalidParams)
            << json::serialize(bad);
}

}  // namespace
