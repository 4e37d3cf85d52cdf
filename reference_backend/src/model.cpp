/*
 * Turns database rows into the JSON objects and row structs that the method handlers work with,
 * and holds the shared checks for existence, membership and visibility. The builders for a single
 * object raise a not-found error when its row is missing, while find_channel returns nothing so
 * that a caller can skip the channel. Visibility is decided in can_view from a loaded ChannelRow;
 * require_view loads the row and checks it in one call. Nothing is cached: each call reads the
 * database again and so sees changes made just before it.
 */
#include "model.hpp"

#include <algorithm>

namespace vb {

// A missing value becomes JSON null, so the key stays in the object and clients find the same keys
// whether or not a value is set.
json::value nullable(const std::optional<std::string>& s) { return s ? json::value(*s) : json::value(nullptr); }
json::value nullable(const std::optional<std::int64_t>& v) { return v ? json::value(*v) : json::value(nullptr); }

json::object user_json(Db& db, std::int64_t id) {
    auto st = db.query(
        "SELECT id, name, email, alias, status, status_text, is_admin, created_at, last_seen FROM users WHERE id=?",
        id);
    // not_found has to throw: the lines below read the columns without another test. The other
    // builders rely on this too.
    if (!st.step()) not_found("user " + std::to_string(id));
    // The column numbers follow the SELECT list, so a column added in its middle shifts all those
    // after it.
    return json::object{{"id", st.i64(0)},
                        {"name", st.text(1)},
                        {"email", nullable(st.opt_text(2))},
                        {"alias", nullable(st.opt_text(3))},
                        {"status", st.text(4)},
                        {"status_text", nullable(st.opt_text(5))},
                        {"is_admin", st.i64(6) != 0},
                        {"created_at", st.text(7)},
                        {"last_seen", nullable(st.opt_text(8))},
                        {"local", true}};
}

json::object workspace_json(Db& db, std::int64_t id) {
    auto st = db.query("SELECT id, name, description, created_by, created_at FROM workspaces WHERE id=?", id);
    if (!st.step()) not_found("workspace " + std::to_string(id));
    return json::object{{"id", st.i64(0)},
                        {"name", st.text(1)},
                        {"description", st.text(2)},
                        {"created_by", nullable(st.opt_i64(3))},
                        {"created_at", st.text(4)}};
}

json::object channel_json(Db& db, std::int64_t id) {
    json::object o;
    {
        // The inner block ends this statement before channel_member_ids runs its own query.
        auto st = db.query(
            "SELECT id, workspace_id, name, description, kind, is_private, created_by, created_at, archived_at "
            "FROM channels WHERE id=?",
            id);
        if (!st.step()) not_found("channel " + std::to_string(id));
        o = json::object{{"id", st.i64(0)},
                         {"workspace_id", st.i64(1)},
                         {"name", st.text(2)},
                         {"description", st.text(3)},
                         {"kind", st.text(4)},
                         {"is_private", st.i64(5) != 0},
                         {"created_by", nullable(st.opt_i64(6))},
                         {"created_at", st.text(7)},
                         {"archived_at", nullable(st.opt_text(8))}};
    }
    json::array members;
    for (auto uid : channel_member_ids(db, id)) members.push_back(uid);
    // The size has to be taken before the next line moves the array away.
    o["member_count"] = members.size();
    o["members"] = std::move(members);
    return o;
}

// Gives the reactions in the order of seq. An unknown message yields an empty array, not an error,
// so message_json checks the message first.
json::array reactions_json(Db& db, std::int64_t message_id) {
    json::array out;
    auto st = db.query("SELECT emoji, user_id, created_at FROM reactions WHERE message_id=? ORDER BY seq", message_id);
    while (st.step())
        out.push_back(json::object{{"emoji", st.text(0)}, {"user_id", st.i64(1)}, {"created_at", st.text(2)}});
    return out;
}

json::object message_json(Db& db, std::int64_t id) {
    json::object o;
    {
        // The LEFT JOIN keeps messages without a matching user; their user_name is null. The
        // subquery counts the messages whose thread_id names this one, so a message without
        // replies has 0.
        auto st = db.query(
            "SELECT m.id, m.channel_id, m.user_id, m.content, m.thread_id, m.kind, m.pinned, m.created_at, "
            "m.edited_at, u.name, (SELECT COUNT(*) FROM messages r WHERE r.thread_id=m.id), m.client_key "
            "FROM messages m LEFT JOIN users u ON u.id=m.user_id WHERE m.id=?",
            id);
        if (!st.step()) not_found("message " + std::to_string(id));
        // The numbers follow the SELECT list, not the order of the keys: the user's name is column
        // 9. edited is derived from edited_at being set, and deleted_at is always null.
        o = json::object{{"id", st.i64(0)},
                         {"channel_id", st.i64(1)},
                         {"user_id", nullable(st.opt_i64(2))},
                         {"user_name", nullable(st.opt_text(9))},
                         {"content", st.text(3)},
                         {"thread_id", nullable(st.opt_i64(4))},
                         {"kind", st.text(5)},
                         {"pinned", st.i64(6) != 0},
                         {"created_at", st.text(7)},
                         {"edited_at", nullable(st.opt_text(8))},
                         {"edited", !st.is_null(8)},
                         {"deleted_at", nullptr},
                         {"reply_count", st.i64(10)},
                         {"client_key", nullable(st.opt_text(11))}};
    }
    o["reactions"] = reactions_json(db, id);
    json::array atts;
    auto st =
        db.query("SELECT id, filename, size_bytes, mime_type FROM attachments WHERE message_id=? ORDER BY id", id);
    while (st.step())
        atts.push_back(json::object{
            {"id", st.i64(0)}, {"filename", st.text(1)}, {"size_bytes", st.i64(2)}, {"mime_type", st.text(3)}});
    o["attachments"] = std::move(atts);
    return o;
}

// Keeps the order of the ids, and an id given twice appears twice. One unknown id makes the whole
// call fail, as message_json throws.
json::array messages_json(Db& db, const std::vector<std::int64_t>& ids) {
    json::array out;
    for (auto id : ids) out.push_back(message_json(db, id));
    return out;
}

json::object mention_json(Db& db, std::int64_t id) {
    // Message and channel are inner joins, so a mention lacking either is reported as not found.
    // The sender may be missing, hence the LEFT JOIN and the nullable name.
    auto st = db.query(
        "SELECT mn.id, mn.user_id, mn.message_id, mn.channel_id, mn.sender_id, mn.is_read, mn.created_at, "
        "u.name, m.content, c.name FROM mentions mn JOIN messages m ON m.id=mn.message_id "
        "JOIN channels c ON c.id=mn.channel_id LEFT JOIN users u ON u.id=mn.sender_id WHERE mn.id=?",
        id);
    if (!st.step()) not_found("mention " + std::to_string(id));
    // Repeats four fields of the mention in a nested object. The outer object likewise gives the
    // same number as id and as mention_id.
    json::object data{{"sender_id", nullable(st.opt_i64(4))},
                      {"channel_id", st.i64(3)},
                      {"content", st.text(8)},
                      {"message_id", st.i64(2)}};
    return json::object{{"id", st.i64(0)},
                        {"mention_id", st.i64(0)},
                        {"user_id", st.i64(1)},
                        {"message_id", st.i64(2)},
                        {"channel_id", st.i64(3)},
                        {"channel_name", st.text(9)},
                        {"sender_id", nullable(st.opt_i64(4))},
                        {"sender_name", nullable(st.opt_text(7))},
                        {"content", st.text(8)},
                        {"is_read", st.i64(5) != 0},
                        {"created_at", st.text(6)},
                        {"data", std::move(data)}};
}

// An unknown channel is an empty result here, which lets searched_channels pass over it;
// load_channel turns the same case into an error.
std::optional<ChannelRow> find_channel(Db& db, std::int64_t id) {
    auto st = db.query("SELECT id, workspace_id, name, kind, is_private, archived_at FROM channels WHERE id=?", id);
    if (!st.step()) return std::nullopt;
    return ChannelRow{st.i64(0), st.i64(1), st.text(2), st.text(3), st.i64(4) != 0, st.opt_text(5)};
}

ChannelRow load_channel(Db& db, std::int64_t id) {
    auto ch = find_channel(db, id);
    if (!ch) not_found("channel " + std::to_string(id));
    return *ch;
}

MessageRow load_message(Db& db, std::int64_t id) {
    auto st = db.query("SELECT id, channel_id, user_id, thread_id, content FROM messages WHERE id=?", id);
    if (!st.step()) not_found("message " + std::to_string(id));
    return MessageRow{st.i64(0), st.i64(1), st.opt_i64(2), st.opt_i64(3), st.text(4)};
}

// param is the name of the request parameter and goes into the message, for example "user 7
// ('user_id')".
void require_user(Db& db, std::int64_t id, const char* param) {
    if (!db.scalar("SELECT 1 FROM users WHERE id=?", id))
        not_found(std::string("user ") + std::to_string(id) + " ('" + param + "')");
}

void require_workspace(Db& db, std::int64_t id) {
    if (!db.scalar("SELECT 1 FROM workspaces WHERE id=?", id)) not_found("workspace " + std::to_string(id));
}

bool is_member(Db& db, std::int64_t channel_id, std::int64_t user_id) {
    return db.scalar("SELECT 1 FROM channel_members WHERE channel_id=? AND user_id=?", channel_id, user_id).has_value();
}

std::vector<std::int64_t> channel_member_ids(Db& db, std::int64_t channel_id) {
    std::vector<std::int64_t> out;
    // Members come in the order they joined; the user id settles equal times, so the order is
    // stable between calls.
    auto st =
        db.query("SELECT user_id FROM channel_members WHERE channel_id=? ORDER BY joined_at, user_id", channel_id);
    while (st.step()) out.push_back(st.i64(0));
    return out;
}

std::vector<std::int64_t> workspace_peers(Db& db, std::int64_t user_id) {
    std::vector<std::int64_t> out;
    // Joins the table with itself: the user's workspaces, then everyone in them. If user 5 shares
    // one workspace with 8 and another with 8 and 9, the result is 5, 8, 9, as DISTINCT drops the
    // repeats.
    auto st = db.query(
        "SELECT DISTINCT b.user_id FROM workspace_members a JOIN workspace_members b ON a.workspace_id=b.workspace_id "
        "WHERE a.user_id=? ORDER BY b.user_id",
        user_id);
    while (st.step()) out.push_back(st.i64(0));
    // A user in a workspace is found by the join as their own peer. Without any workspace the
    // result is empty, and this adds the user, so that presence events still reach them.
    if (std::find(out.begin(), out.end(), user_id) == out.end()) out.push_back(user_id);
    return out;
}

bool can_view(const Ctx& ctx, const ChannelRow& ch) {
    // Direct message channels are limited to members even when is_private is not set.
    if (!ch.is_private && ch.kind != "dm" && ch.kind != "group_dm") return true;
    if (ctx.unchecked || ctx.admin) return true;
    // Without an actor there is nobody to look up, so the answer is no.
    return ctx.actor && is_member(ctx.db, ch.id, *ctx.actor);
}

ChannelRow require_view(Ctx& ctx, std::int64_t channel_id) {
    auto ch = load_channel(ctx.db, channel_id);
    if (!can_view(ctx, ch)) {
        // A caller without an actor is asked to authenticate, since that may open the channel; one
        // with an actor is told that membership is lacking. An unknown channel has already ended
        // in load_channel.
        if (!ctx.actor) throw RpcError(kUnauthenticated, "authentication required for a private channel");
        forbidden("not a member of channel " + std::to_string(channel_id));
    }
    return ch;
}

bool add_member(Db& db, std::int64_t channel_id, std::int64_t user_id, const std::string& role) {
    // An existing member keeps role and joining time; false tells the caller that nothing changed.
    if (is_member(db, channel_id, user_id)) return false;
    db.run("INSERT INTO channel_members(channel_id, user_id, role, joined_at) VALUES (?,?,?,?)", channel_id, user_id,
           role, now_iso());
    // Joining a channel also makes the user a member of its workspace, which is where
    // workspace_peers looks. OR IGNORE passes over a membership that already exists.
    db.run(
        "INSERT OR IGNORE INTO workspace_members(workspace_id, user_id) "
        "SELECT workspace_id, ? FROM channels WHERE id=?",
        user_id, channel_id);
    return true;
}

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    // Empty or all-blank text has to leave here, because npos is no valid start for substr.
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n");
    // e is the index of the last character kept, hence the + 1: for "  ab " b is 2 and e is 3, so
    // 2 characters remain.
    return s.substr(b, e - b + 1);
}

}  // namespace vb
