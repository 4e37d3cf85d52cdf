// The demo fixture of --seed.
#include "backend.hpp"
#include "base64.hpp"

#include <spdlog/spdlog.h>

namespace vb {

namespace {

// Sends each step as JSON-RPC text through a Dispatcher, so the rows come from the registered
// methods, with their checks and defaults, and not from SQL repeated here. It keeps references
// only, so the database, registry and state must outlive it.
class Seeder {
public:
    Seeder(Db& db, Registry& reg, RuntimeState& rt) : db_(db), reg_(reg), rt_(rt) {}

    // Builds a request with the fixed id 1, hands it to a fresh Dispatcher with an empty Identity
    // and returns the result member. The events that the method raises land in a local vector and
    // are dropped, so seeding announces nothing to clients.
    json::value call(const std::string& method, json::object params) {
        Dispatcher d{db_, rt_, reg_, true};
        std::vector<Event> ignored;
        auto body =
            json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}});
        auto reply = json::parse(d.handle(body, Identity{}, ignored)).as_object();
        // An error reply becomes an exception, which leaves seed() before its commit. The text
        // names the method, since the many calls in seed() would otherwise be hard to tell apart.
        if (reply.contains("error"))
            throw std::runtime_error("seed: " + method + ": " + json::serialize(reply["error"]));
        return reply["result"];
    }
    // Throws when the answer has no id or the id is not a signed integer, so a wrong answer stops
    // the seeding here and no bad id reaches a later call.
    std::int64_t id_of(const json::value& v) { return v.at("id").as_int64(); }

private:
    Db& db_;
    Registry& reg_;
    RuntimeState& rt_;
};

constexpr const char* kWelcome =
    "# Welcome to **Vorn Collab** :wave:\n\n"
    "This workspace was filled by `vorn_assistance_server --seed`. Things to try:\n\n"
    "- open the thread on the release message\n"
    "- react with an emoji, pin a message, search with Ctrl+K\n"
    "- mention someone with `@name`\n\n"
    "See the [project README](https://example.invalid/readme) for more.";

// A fenced block with a language tag. The snippet reads a four-byte length with the high byte
// first: 00 00 01 02 gives 258.
constexpr const char* kCode =
    "The event framing, for reference:\n\n"
    "```cpp\n"
    "std::uint32_t n = (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];\n"
    "if (n > MAX_ENVELOPE_SIZE) throw std::runtime_error(\"envelope too large\");\n"
    "```";

// The compiler joins these literals with nothing between them, so each diagram statement needs its
// own \n; without it two statements would run together on one line.
constexpr const char* kMermaid =
    "How a message travels:\n\n"
    "```mermaid\n"
    "sequenceDiagram\n"
    "    Browser->>Router: POST /vorn_assistance/ui/rpc\n"
    "    Router->>Service: ui.sock\n"
    "    Service->>Backend: rpc.sock\n"
    "    Backend-->>Service: events.sock (message.created)\n"
    "    Service-->>Browser: WebSocket\n"
    "```";

// A 1x1 PNG, so the fixture has an image attachment.
constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

}  // namespace

// Returns false and writes nothing when either users or workspaces has a row, so running it again
// on a filled database is harmless. Otherwise the steps run in order of need: users, workspace,
// channels, members, then content, because each call uses ids that earlier ones returned.
bool Backend::seed() {
    if (db_.scalar("SELECT 1 FROM users LIMIT 1") || db_.scalar("SELECT 1 FROM workspaces LIMIT 1")) {
        spdlog::info("seed: the database is not empty; nothing seeded");
        return false;
    }
    // Opened before the first insert and committed after the last, so an exception from any call
    // in between skips the commit.
    Tx tx(db_);
    Seeder s(db_, registry_, rt_);
    auto alice =
        s.id_of(s.call("user.create", {{"name", "alice"}, {"email", "alice@example.com"}, {"alias", "alice"}}));
    auto bob = s.id_of(s.call("user.create", {{"name", "bob"}, {"email", "bob@example.com"}}));
    auto carol = s.id_of(s.call("user.create", {{"name", "carol"}, {"email", "carol@example.com"}}));
    s.call("user.update", {{"id", carol}, {"status_text", "Designing the new sidebar"}});
    // dave goes into directory_users and not into users, so there is no user id for him and none
    // of the calls below can make him a member or an author.
    db_.run("INSERT INTO directory_users(username, name, email, alias) VALUES (?,?,?,?)", "dave@federation.example",
            "dave", "dave@federation.example", "dave@federation.example");

    auto ws =
        s.id_of(s.call("workspace.create", {{"name", "Vorn Demo"}, {"description", "The seeded demo workspace"}}));
    // The create request names no creator and is sent without an identity, so alice is entered as
    // the creator afterwards.
    db_.run("UPDATE workspaces SET created_by=? WHERE id=?", alice, ws);
    auto general = s.id_of(s.call(
        "channel.create",
        {{"workspace_id", ws}, {"name", "general"}, {"description", "General discussion"}, {"created_by", alice}}));
    auto random = s.id_of(
        s.call("channel.create",
               {{"workspace_id", ws}, {"name", "random"}, {"description", "Anything goes"}, {"created_by", bob}}));
    auto design = s.id_of(s.call("channel.create", {{"workspace_id", ws},
                                                    {"name", "design"},
                                                    {"description", "Private design talk"},
                                                    {"is_private", true},
                                                    {"created_by", alice}}));
    for (auto u : {bob, carol}) s.call("channel.member.add", {{"channel_id", general}, {"user_id", u}});
    s.call("channel.member.add", {{"channel_id", random}, {"user_id", alice}});
    // Adding to a private channel names alice, its creator, as the caller; the two public channels
    // above are filled without a caller_id.
    s.call("channel.member.add", {{"channel_id", design}, {"user_id", carol}, {"caller_id", alice}});
    // A dm is a private channel of its own kind, named after the other person; it has both sides
    // once bob is added below.
    auto dm = s.id_of(
        s.call("channel.create",
               {{"workspace_id", ws}, {"name", "bob"}, {"kind", "dm"}, {"is_private", true}, {"created_by", alice}}));
    s.call("channel.member.add", {{"channel_id", dm}, {"user_id", bob}, {"caller_id", alice}});

    auto welcome =
        s.id_of(s.call("message.send", {{"channel_id", general}, {"user_id", alice}, {"content", kWelcome}}));
    s.call("message.pin", {{"id", welcome}});
    // The three calls differ in user or emoji, so none undoes another: the message ends with two 👍
    // and one 🎉.
    s.call("message.toggle_react", {{"message_id", welcome}, {"user_id", bob}, {"emoji", "👍"}});
    s.call("message.toggle_react", {{"message_id", welcome}, {"user_id", carol}, {"emoji", "👍"}});
    s.call("message.toggle_react", {{"message_id", welcome}, {"user_id", carol}, {"emoji", "🎉"}});
    s.call("message.send", {{"channel_id", general}, {"user_id", bob}, {"content", kCode}});
    s.call("message.send", {{"channel_id", general}, {"user_id", carol}, {"content", kMermaid}});
    // The id is kept because the two replies below pass it as thread_id, which gives a thread of
    // one root and two answers.
    auto release = s.id_of(
        s.call("message.send",
               {{"channel_id", general}, {"user_id", alice}, {"content", "Release 0.5 is out. Thoughts, @bob?"}}));
    s.call("message.send", {{"channel_id", general},
                            {"user_id", bob},
                            {"thread_id", release},
                            {"content", "Looks good! The _reconnect_ with resume works nicely."}});
    s.call("message.send", {{"channel_id", general},
                            {"user_id", carol},
                            {"thread_id", release},
                            {"content", "Agreed. I will update the screenshots."}});
    auto canvas = s.id_of(s.call("canvas.create", {{"workspace_id", ws},
                                                   {"title", "Roadmap"},
                                                   {"content", "# Roadmap\n\n- huddles\n- federation"},
                                                   {"created_by", alice}}));
    // The canvas has to exist first, because its id becomes part of the text: id 1 gives
    // [canvas:1].
    s.call("message.send", {{"channel_id", general},
                            {"user_id", alice},
                            {"content", "The roadmap lives in a canvas: [canvas:" + std::to_string(canvas) + "]"}});
    auto pixel = s.id_of(
        s.call("attachment.upload",
               {{"filename", "pixel.png"}, {"data", kPixel}, {"mime_type", "image/png"}, {"workspace_id", ws}}));
    // The upload names no user, so carol is set as the uploader here, matching the sender of the
    // message that carries the picture.
    db_.run("UPDATE attachments SET uploader_id=? WHERE id=?", carol, pixel);
    s.call("message.send", {{"channel_id", random},
                            {"user_id", carol},
                            {"content", "A very small picture."},
                            {"attachment_ids", json::array{pixel}}});
    s.call("message.send", {{"channel_id", random}, {"user_id", bob}, {"content", "Coffee at 3?"}});
    s.call("message.send",
           {{"channel_id", design}, {"user_id", carol}, {"content", "Only alice and I can read this."}});
    s.call("message.send", {{"channel_id", dm}, {"user_id", bob}, {"content", "Hi alice, got a minute?"}});
    s.call("document.create", {{"workspace_id", ws},
                               {"title", "Getting started"},
                               {"content", "# Getting started\n\nSign in, pick a channel, say hello."}});
    auto eng = s.id_of(s.call("group.create", {{"name", "Engineering"}, {"description", "Builds things"}}));
    s.call("group.member.add", {{"group_id", eng}, {"member_id", alice}, {"member_type", "user"}});
    s.call("group.member.add", {{"group_id", eng}, {"member_id", bob}, {"member_type", "user"}});
    // The right is tied to a list of workspaces, here just the demo one.
    s.call("group.rights.set",
           {{"group_id", eng},
            {"rights", json::array{json::object{{"right", "channel_manage"}, {"workspace_ids", json::array{ws}}}}}});
    tx.commit();
    spdlog::info("seed: demo fixture created (users alice, bob, carol; directory user dave)");
    return true;
}

}  // namespace vb
