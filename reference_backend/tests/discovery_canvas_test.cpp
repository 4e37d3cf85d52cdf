// The OpenRPC description's result schemas (the notation, every method
// described, real results that fit their schema) and canvas.update, which the
// canvas page saves with.
#include "backend_harness.hpp"
#include "result_schema.hpp"

#include <gtest/gtest.h>

using namespace vbt;

namespace {

// Holds the server's description of its methods against what they return, and tests saving a
// canvas. The notation test checks how short result descriptions expand to schemas. The other
// tests share a fixture that starts an in-process backend with two users, a workspace and a
// channel, and call it through clients made by as and anon. For the results test, mismatch walks a
// reply and its schema together and returns the path of the first misfit, or an empty string. The
// codes here are the errors expected from refused canvas saves.
constexpr int kInvalidParams = -32602;
constexpr int kUnauthenticated = -32001;
constexpr int kNotFound = -32004;

std::int64_t id_of(const json::value& v) { return v.at("id").as_int64(); }

// Boost.JSON may hold a whole number as signed or unsigned, so both count as an integer, while one
// parsed as 5.0 is a double and does not. An unknown type name fits nothing, so a misspelt type in
// a schema is reported as a mismatch.
bool has_type(const json::value& value, std::string_view type) {
    if (type == "integer") return value.is_int64() || value.is_uint64();
    if (type == "number") return value.is_number();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_bool();
    if (type == "null") return value.is_null();
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    return false;
}

// Where `value` leaves `schema` (empty when it fits). Stricter than JSON
// Schema: an object may carry no member that its schema does not name, so a
// member added to a record without its schema shows here.
std::string mismatch(const json::value& value, const json::object& schema, const std::string& at) {
    // The first alternative that fits settles the matter, and other keywords beside anyOf are not
    // looked at. With string and null as alternatives, the value 5 at "result" gives "result: fits
    // no alternative: 5".
    if (auto* any = schema.if_contains("anyOf")) {
        for (const auto& alternative : any->as_array())
            if (mismatch(value, alternative.as_object(), at).empty()) return "";
        return at + ": fits no alternative: " + json::serialize(value);
    }
    if (auto* type = schema.if_contains("type")) {
        bool fits = false;
        if (type->is_string()) fits = has_type(value, type->as_string());
        // The type may be one name or a list of names. For ["integer","null"] a null passes on the
        // second turn; for a single name the loop runs over an empty array and leaves fits as it
        // was.
        for (const auto& t : type->is_array() ? type->as_array() : json::array{})
            fits = fits || has_type(value, t.as_string());
        if (!fits) return at + ": not " + json::serialize(*type) + ": " + json::serialize(value);
    }
    if (value.is_array()) {
        // An empty array passes whatever items says, so a caller that wants the element schema
        // tested has to supply data. The index joins the path, as in "result[2]".
        if (auto* items = schema.if_contains("items")) {
            for (std::size_t i = 0; i < value.as_array().size(); ++i) {
                auto where = mismatch(value.as_array()[i], items->as_object(), at + "[" + std::to_string(i) + "]");
                if (!where.empty()) return where;
            }
        }
    }
    // A schema that says just "object" names no members, so it accepts any; the strict member
    // check applies once properties or additionalProperties is given.
    if (value.is_object() && (schema.contains("properties") || schema.contains("additionalProperties"))) {
        // Static, so that the reference below has something lasting to bind to when the schema has
        // no properties.
        static const json::object kNone;
        const auto& properties = schema.contains("properties") ? schema.at("properties").as_object() : kNone;
        // Required members are checked before the present ones, so a renamed member is reported as
        // lacking under its old name, not as unknown under its new one.
        for (const auto& key : schema.contains("required") ? schema.at("required").as_array() : json::array{})
            if (!value.as_object().contains(key.as_string())) return at + ": lacks " + std::string(key.as_string());
        for (const auto& [key, member] : value.as_object()) {
            const std::string where = at + "." + std::string(key);
            // A declared member is held to its own schema, and additionalProperties covers just
            // the names that are left over.
            if (auto* declared = properties.if_contains(key)) {
                auto inner = mismatch(member, declared->as_object(), where);
                if (!inner.empty()) return inner;
            } else if (auto* rest = schema.if_contains("additionalProperties")) {
                auto inner = mismatch(member, rest->as_object(), where);
                if (!inner.empty()) return inner;
            } else {
                return where + ": not in the schema";
            }
        }
    }
    return "";
}

TEST(ResultNotation, ExpandsToJsonSchema) {
    const std::pair<const char*, const char*> cases[] = {
        {"int", R"({"type":"integer"})"},
        {"id?", R"({"type":["integer","null"],"minimum":0})"},
        {"[str]", R"({"type":"array","items":{"type":"string"}})"},
        {"{a: bool, b?: time}",
         R"({"type":"object","properties":{"a":{"type":"boolean"},"b":{"type":"string","format":"date-time"}},"required":["a"]})"},
        {"{*: int}", R"({"type":"object","additionalProperties":{"type":"integer"}})"},
        {"str | null", R"({"anyOf":[{"type":"string"},{"type":"null"}]})"},
        {"[obj]?", R"({"type":["array","null"],"items":{"type":"object"}})"},
        {"{...deleted, why: str}",
         R"({"type":"object","properties":{"deleted":{"type":"boolean"},"id":{"type":"integer","minimum":0},"why":{"type":"string"}},"required":["deleted","id","why"]})"},
    };
    // Both sides are compared as JSON values, so the order of object members does not matter, but
    // the order inside arrays such as "required" does.
    for (const auto& [notation, expected] : cases)
        EXPECT_EQ(vb::result_schema(notation), json::parse(expected)) << notation;
    // One malformed input per kind: empty text, an unknown name, an unclosed bracket, a missing
    // colon, a trailing comma, two types in a row, and a spread of something that is not a record.
    for (const char* bad : {"", "nope", "[int", "{a int}", "{a: int,}", "int int", "{...int}"})
        EXPECT_THROW(vb::result_schema(bad), std::invalid_argument) << bad;
}

class DiscoveryAndCanvasTest : public ::testing::Test {
protected:
    // Declared before the server so that it is destroyed after it: the backend is gone before its
    // folder's destructor runs.
    TempDir dir;
    std::unique_ptr<InProcessBackend> server;
    std::int64_t alice = 0, bob = 0, ws = 0, general = 0;

    void SetUp() override {
        server = std::make_unique<InProcessBackend>(dir.path(), false);
        // The new folder holds no users yet, so the first one is created without a caller; later
        // calls can then be made as alice.
        alice = id_of(anon().ok("user.create", {{"name", "alice"}, {"email", "alice@example.com"}}));
        bob = id_of(as("alice").ok("user.create", {{"name", "bob"}}));
        ws = id_of(as("alice").ok("workspace.create", {{"name", "W"}}));
        general =
            id_of(as("alice").ok("channel.create", {{"workspace_id", ws}, {"name", "general"}, {"created_by", alice}}));
        as("bob").ok("channel.member.add", {{"channel_id", general}, {"user_id", bob}});
    }

    // The client keeps a reference to the server, so it must not outlive the fixture.
    Client as(const std::string& user) const { return Client{*server, user}; }
    Client anon() const { return Client{*server, std::nullopt}; }
};

TEST_F(DiscoveryAndCanvasTest, EveryMethodDescribesItsResultAlikeInBothDocuments) {
    auto discovered = as("alice").ok("rpc.discover");
    auto served = json::parse(as("alice").get("/openrpc.json").body);
    EXPECT_EQ(discovered, served);
    const auto& methods = discovered.at("methods").as_array();
    // A lower bound, so that adding methods does not break the test while losing a large part of
    // them does.
    EXPECT_GT(methods.size(), 60u);
    for (const auto& m : methods) {
        const auto& result = m.at("result").as_object();
        const auto& schema = result.at("schema").as_object();
        EXPECT_TRUE(schema.contains("type") || schema.contains("anyOf")) << m.at("name");
        EXPECT_FALSE(result.at("description").as_string().empty()) << m.at("name");
    }
}

TEST_F(DiscoveryAndCanvasTest, ResultsFitTheirDescribedSchemas) {
    // The data made here gives the list calls below something to return, since an empty list would
    // pass without its element schema being tried. The text "hello @bob" serves both the search
    // for "hello" and bob's mentions.
    auto a = as("alice");
    auto mid = id_of(a.ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "hello @bob"}}));
    a.ok("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", "re"}, {"thread_id", mid}});
    as("bob").ok("message.toggle_react", {{"message_id", mid}, {"user_id", bob}, {"emoji", "👍"}});
    auto file = id_of(a.ok("attachment.upload", {{"filename", "a.txt"}, {"data", "aGk="}}));
    auto canvas = id_of(a.ok("canvas.create", {{"workspace_id", ws}, {"title", "Plan"}, {"created_by", alice}}));
    auto doc = id_of(a.ok("document.create", {{"workspace_id", ws}, {"title", "Doc"}, {"content", "x"}}));
    auto team = id_of(a.ok("group.create", {{"name", "team"}}));
    a.ok("group.member.add", {{"group_id", team}, {"member_id", bob}});
    a.ok("group.rights.set",
         {{"group_id", team},
          {"rights", json::array{json::object{{"right", "channel_manage"}, {"workspace_ids", json::array{ws}}}}}});

    json::object schemas;
    // Kept in a variable because the loop below walks a reference into it; looping straight over
    // the call's temporary could leave that reference dangling.
    const auto described = a.ok("rpc.discover");
    for (const auto& m : described.at("methods").as_array())
        schemas[m.at("name").as_string()] = m.at("result").at("schema");

    struct Call {
        const char* user;
        const char* method;
        json::object params;
    };
    // The calls run in this order on shared data. The huddle is joined before it is listed and
    // left, mentions are listed before they are marked read, and the canvas is deleted last
    // because earlier entries use it. The toggle_react entry repeats the reaction made above, so
    // it exercises the toggle in the other direction.
    const std::vector<Call> calls = {
        {"alice", "user.me", {}},
        {"alice", "user.list", {}},
        {"alice", "collab.users.available", {}},
        {"alice", "workspace.list", {}},
        {"alice", "channel.list", {{"workspace_id", ws}}},
        {"alice", "channel.find_dm", {{"user_a", alice}, {"user_b", bob}}},
        {"alice", "channel.member.list", {{"channel_id", general}}},
        {"alice", "message.list", {{"channel_id", general}}},
        {"alice", "message.search", {{"query", "hello"}}},
        {"alice", "thread.list", {{"channel_id", general}}},
        {"bob", "read.unread_counts", {{"workspace_id", ws}, {"user_id", bob}}},
        {"bob", "mention.list", {{"user_id", bob}}},
        {"alice", "attachment.get", {{"id", file}, {"include_data", true}}},
        {"alice", "canvas.get", {{"id", canvas}}},
        {"alice", "canvas.list", {{"workspace_id", ws}}},
        {"alice", "canvas.update", {{"id", canvas}, {"content", "# x"}}},
        {"alice", "canvas.get_preview", {{"id", canvas}}},
        {"alice", "document.get", {{"id", doc}}},
        {"alice", "group.get", {{"id", team}}},
        {"alice", "group.member.list", {{"group_id", team}}},
        {"alice", "group.members.resolve", {{"group_id", team}}},
        {"alice", "group.rights.get", {{"group_id", team}}},
        {"alice", "huddle.join", {{"channel_id", general}, {"user_id", alice}}},
        {"alice", "huddle.list", {{"channel_id", general}}},
        {"alice", "huddle.leave", {{"channel_id", general}, {"user_id", alice}}},
        {"alice", "user.update", {{"id", alice}, {"status_text", "here"}}},
        {"alice", "channel.get", {{"id", general}}},
        {"bob", "channel.member.add", {{"channel_id", general}, {"user_id", bob}}},
        {"alice", "message.update", {{"id", std::to_string(mid)}, {"content", "hello again"}}},
        {"bob", "message.toggle_react", {{"message_id", mid}, {"user_id", bob}, {"emoji", "👍"}}},
        {"alice", "message.pin", {{"id", mid}}},
        {"alice", "thread.replies", {{"thread_id", mid}}},
        {"bob", "read.mark", {{"channel_id", general}, {"user_id", bob}}},
        {"bob", "mention.mark_read", {{"user_id", bob}}},
        {"alice", "document.list", {{"workspace_id", ws}}},
        {"alice", "system.ping", {}},
        {"alice", "system.metrics", {}},
        {"alice", "rpc.health", {}},
        {"alice", "canvas.delete", {{"id", canvas}}},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.method);
        // A method missing from the description makes schemas.at throw below, so an undescribed
        // method fails the test too.
        const auto result = as(call.user).ok(call.method, call.params);
        EXPECT_EQ(mismatch(result, schemas.at(call.method).as_object(), "result"), "") << call.method;
    }
    // The check itself catches drift: a member the schema does not name.
    auto user = a.ok("user.get", {{"id", alice}});
    // Proves that the check can fail: with the extra member, the path and the reason must come
    // back exactly.
    user.as_object()["nickname"] = "al";
    EXPECT_EQ(mismatch(user, schemas.at("user.get").as_object(), "result"), "result.nickname: not in the schema");
}

TEST_F(DiscoveryAndCanvasTest, CanvasUpdateChangesWhatItIsGivenAndRefusesWhatItCannot) {
    auto c = id_of(as("alice").ok("canvas.create", {{"workspace_id", ws}, {"title", "Plan"}, {"created_by", alice}}));
    const auto before = as("alice").ok("canvas.get", {{"id", c}});
    // The title and content are the whole state expected after the save, including the field that
    // params leaves out.
    struct Case {
        const char* label;
        json::object params;
        const char* title;
        const char* content;
    };
    // Each case starts from the canvas the one before it left. The third sends just a title, so
    // its content is still "two" from the second.
    const Case cases[] = {
        {"title and content",
         {{"title", "Roadmap"}, {"content", "# Roadmap\n\n- one"}},
         "Roadmap",
         "# Roadmap\n\n- one"},
        {"content alone keeps the title", {{"content", "two"}}, "Roadmap", "two"},
        {"an empty title is kept as given", {{"title", ""}}, "", "two"},
        {"another user may edit (the last save wins)", {{"title", "Shared"}, {"content", "bob's"}}, "Shared", "bob's"},
    };
    for (const auto& test : cases) {
        json::object params = test.params;
        params["id"] = c;
        // The label picks the caller: one that starts with "another" saves as bob, the rest as
        // alice.
        const auto saved =
            as(std::string(test.label).starts_with("another") ? "bob" : "alice").ok("canvas.update", params);
        EXPECT_EQ(saved.at("title"), test.title) << test.label;
        EXPECT_EQ(saved.at("content"), test.content) << test.label;
        EXPECT_EQ(as("alice").ok("canvas.get", {{"id", c}}), saved) << test.label;
        // Equal times are allowed, since a save may fall within the same clock step as the
        // creation.
        EXPECT_GE(saved.at("updated_at").as_string(), before.at("updated_at").as_string()) << test.label;
    }
    std::string message;
    EXPECT_EQ(as("alice").err("canvas.update", {{"id", c}, {"title", std::string(201, 'x')}}, &message),
              kInvalidParams);
    EXPECT_NE(message.find("title"), std::string::npos) << message;
    // The database holds a single canvas, so this id belongs to none.
    EXPECT_EQ(as("alice").err("canvas.update", {{"id", c + 100}, {"content", "x"}}), kNotFound);
    EXPECT_EQ(anon().err("canvas.update", {{"id", c}, {"content", "x"}}), kUnauthenticated);
    // The three refused saves changed nothing: the content is still that of the last accepted
    // case.
    EXPECT_EQ(as("alice").ok("canvas.get", {{"id", c}}).at("content"), "bob's");
}

}  // namespace
