// workspace.* and channel.*.
#include "group_rights.hpp"
#include "model.hpp"

#include <algorithm>
#include <set>

namespace vb {

namespace {

// Trims first, so a name of blanks counts as empty and the trimmed form is what gets stored. The
// length is counted in bytes: 41 two-byte letters make 82 and are refused.
std::string checked_name(const Ctx& ctx, const char* param) {
    auto n = trimmed(ctx.str(param));
    if (n.empty() || n.size() > 80) invalid_param(param, "must be 1 to 80 characters");
    return n;
}

json::value workspace_list(Ctx& ctx) {
    // The ids are collected and the query closed before workspace_json runs queries of its own for
    // each of them.
    std::vector<std::int64_t> ids;
    {
        auto st = ctx.db.query("SELECT id FROM workspaces ORDER BY id");
        while (st.step()) ids.push_back(st.i64(0));
    }
    json::array out;
    for (auto id : ids) out.push_back(workspace_json(ctx.db, id));
    return out;
}

// Names need not be unique here. Without an acting user the workspace has no creator and starts
// with no members.
json::value workspace_create(Ctx& ctx) {
    auto name = checked_name(ctx, "name");
    auto desc = ctx.opt_str("description").value_or("");
    ctx.db.run("INSERT INTO workspaces(name, description, created_by, created_at) VALUES (?,?,?,?)", name, desc,
               ctx.actor, now_iso());
    auto id = ctx.db.last_insert_id();
    if (ctx.actor) ctx.db.run("INSERT INTO workspace_members(workspace_id, user_id) VALUES (?,?)", id, *ctx.actor);
    return workspace_json(ctx.db, id);
}

// The creator, or a holder of "workspace_manage" or of "workspace_admin" there.
bool workspace_admin(Ctx& ctx, std::int64_t ws) {
    // "workspace_manage" is asked without a workspace, "workspace_admin" for this one. Without an
    // acting user only these rights can say yes.
    if (holds_right(ctx, "workspace_manage") || holds_right(ctx, "workspace_admin", ws)) return true;
    return ctx.actor && ctx.db.scalar("SELECT 1 FROM workspaces WHERE id=? AND created_by=?", ws, *ctx.actor);
}

// Changes only the fields that were passed and answers with the row as it then stands. The name is
// checked before the first UPDATE, so a bad name leaves the description untouched too.
json::value workspace_update(Ctx& ctx) {
    auto id = ctx.id("id");
    require_workspace(ctx.db, id);
    if (!workspace_admin(ctx, id)) forbidden("only the workspace's creator or an administrator may change it");
    if (ctx.has("name")) ctx.db.run("UPDATE workspaces SET name=? WHERE id=?", checked_name(ctx, "name"), id);
    if (auto d = ctx.opt_str("description")) ctx.db.run("UPDATE workspaces SET description=? WHERE id=?", *d, id);
    return workspace_json(ctx.db, id);
}

// Members are told channel by channel: someone in three of the channels gets three events.
json::value workspace_delete(Ctx& ctx) {
    auto id = ctx.id("id");
    require_workspace(ctx.db, id);
    if (!workspace_admin(ctx, id)) forbidden("only the workspace's creator or an administrator may delete it");
    // Each channel with its members, gathered before the DELETE; afterwards there would be nobody
    // left to look up.
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> channels;
    {
        std::vector<std::int64_t> cids;
        auto st = ctx.db.query("SELECT id FROM channels WHERE workspace_id=?", id);
        while (st.step()) cids.push_back(st.i64(0));
        // Closed before channel_member_ids runs its own query for each channel.
        st.finish();
        for (auto c : cids) channels.emplace_back(c, channel_member_ids(ctx.db, c));
    }
    ctx.db.run("DELETE FROM workspaces WHERE id=?", id);
    for (auto& [cid, members] : channels)
        ctx.emit(members, json::object{{"type", "channel.removed"}, {"channel_id", cid}});
    return json::object{{"deleted", true}, {"id", id}};
}

// Has two modes. With member_of it lists that user's channels and leaves out archived ones;
// without it, each channel of the workspace is tested with can_view, and the query does not filter
// out archived ones.
json::value channel_list(Ctx& ctx) {
    auto ws = ctx.id("workspace_id");
    require_workspace(ctx.db, ws);
    std::vector<std::int64_t> ids;
    if (auto member = ctx.opt_id("member_of")) {
        // Someone signed in who is no admin may ask only for themselves. The test needs an
        // identity, so it does not apply to calls without one.
        if (ctx.identity && !ctx.admin && *member != *ctx.identity) forbidden("'member_of' must be the signed-in user");
        auto st = ctx.db.query(
            "SELECT c.id FROM channels c JOIN channel_members m ON m.channel_id=c.id "
            "WHERE c.workspace_id=? AND m.user_id=? AND c.archived_at IS NULL ORDER BY c.id",
            ws, *member);
        while (st.step()) ids.push_back(st.i64(0));
    } else {
        std::vector<std::int64_t> all;
        {
            auto st = ctx.db.query("SELECT id FROM channels WHERE workspace_id=? ORDER BY id", ws);
            while (st.step()) all.push_back(st.i64(0));
        }
        for (auto id : all)
            if (can_view(ctx, load_channel(ctx.db, id))) ids.push_back(id);
    }
    json::array out;
    for (auto id : ids) out.push_back(channel_json(ctx.db, id));
    return out;
}

// require_view loads the channel and refuses callers who may not see it, so nothing more is
// checked here.
json::value channel_get(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("id"));
    return channel_json(ctx.db, ch.id);
}

// Creates a channel, or joins the caller to a public one of the same kind and name. Either way the
// answer is the channel, so a client can call it without looking first.
json::value channel_create(Ctx& ctx) {
    auto ws = ctx.id("workspace_id");
    require_workspace(ctx.db, ws);
    auto name = checked_name(ctx, "name");
    auto kind = ctx.opt_str("kind").value_or("channel");
    if (kind != "channel" && kind != "dm" && kind != "group_dm" && kind != "group")
        invalid_param("kind", "must be one of channel, dm, group_dm, group");
    // Direct messages of both kinds are private unless the caller says otherwise; the other kinds
    // are public by default.
    bool is_private = ctx.flag("is_private", kind == "dm" || kind == "group_dm");
    auto desc = ctx.opt_str("description").value_or("");
    // Direct messages skip this search, so their names may repeat.
    if (kind == "channel" || kind == "group") {
        // Names are unique among a workspace's channels. Creating a public
        // channel that exists joins it instead (the chat client's "general").
        auto st = ctx.db.query(
            "SELECT id, is_private FROM channels WHERE workspace_id=? AND kind=? AND name=? COLLATE NOCASE", ws, kind,
            name);
        // NOCASE ignores the case of ASCII letters: asking for "General" finds "general". Archived
        // channels are found as well, since the query does not leave them out.
        if (st.step()) {
            auto existing = st.i64(0);
            bool priv = st.i64(1) != 0;
            st.finish();
            // Joining is possible only when both sides are public. If the existing channel or the
            // wanted one is private, the name counts as taken.
            if (priv || is_private) throw RpcError(kConflict, "conflict: a channel named '" + name + "' exists");
            // add_member reports whether the user was new; someone who is already in gets the
            // channel back and no event.
            if (ctx.actor && add_member(ctx.db, existing, *ctx.actor, "member"))
                ctx.emit({*ctx.actor},
                         json::object{{"type", "channel.added"}, {"channel", channel_json(ctx.db, existing)}});
            return channel_json(ctx.db, existing);
        }
    }
    ctx.db.run(
        "INSERT INTO channels(workspace_id, name, description, kind, is_private, created_by, created_at) "
        "VALUES (?,?,?,?,?,?,?)",
        ws, name, desc, kind, is_private, ctx.actor, now_iso());
    auto id = ctx.db.last_insert_id();
    // The creator of a channel or group becomes its owner, which is what channel_manager looks
    // for. In a direct message they are a plain member like the others.
    if (ctx.actor) add_member(ctx.db, id, *ctx.actor, kind == "channel" || kind == "group" ? "owner" : "member");
    auto ch = channel_json(ctx.db, id);
    // At this point the creator is the only possible member, so the event reaches just their own
    // sessions.
    ctx.emit(channel_member_ids(ctx.db, id), json::object{{"type", "channel.added"}, {"channel", ch}});
    return ch;
}

// An owner or admin of the channel, the workspace's creator, or a holder of
// "channel_manage" or "workspace_admin" in the channel's workspace.
bool channel_manager(Ctx& ctx, const ChannelRow& ch) {
    // Rights are asked first because they can hold without membership or even without an acting
    // user.
    if (holds_right(ctx, "channel_manage", ch.workspace_id) || holds_right(ctx, "workspace_admin", ch.workspace_id))
        return true;
    if (!ctx.actor) return false;
    auto st = ctx.db.query("SELECT role FROM channel_members WHERE channel_id=? AND user_id=?", ch.id, *ctx.actor);
    // A plain member is not turned away here: they may still be the workspace's creator, which the
    // last query decides.
    if (st.step()) {
        auto role = st.text(0);
        if (role == "owner" || role == "admin") return true;
    }
    st.finish();
    return ctx.db.scalar("SELECT 1 FROM workspaces WHERE id=? AND created_by=?", ch.workspace_id, *ctx.actor)
        .has_value();
}

// Seeing the channel comes first, managing it second. Each passed field has its own UPDATE, and
// the event goes to the members even when no field was passed.
json::value channel_update(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("id"));
    if (!channel_manager(ctx, ch)) forbidden("only the channel's owner or an administrator may change it");
    if (ctx.has("name")) {
        // The query below skips the channel itself (id<>?), so changing only the case of a name,
        // "Ops" to "ops", is no conflict.
        auto name = checked_name(ctx, "name");
        // Named channels keep their names unique within the workspace, as at creation.
        if ((ch.kind == "channel" || ch.kind == "group") &&
            ctx.db.scalar("SELECT 1 FROM channels WHERE workspace_id=? AND kind=? AND name=? COLLATE NOCASE AND id<>?",
                          ch.workspace_id, ch.kind, name, ch.id))
            throw RpcError(kConflict, "conflict: a channel named '" + name + "' exists");
        ctx.db.run("UPDATE channels SET name=? WHERE id=?", name, ch.id);
    }
    if (auto d = ctx.opt_str("description")) ctx.db.run("UPDATE channels SET description=? WHERE id=?", *d, ch.id);
    if (ctx.has("is_private"))
        ctx.db.run("UPDATE channels SET is_private=? WHERE id=?", ctx.flag("is_private", false), ch.id);
    // Read after all updates, so the answer and the event show the same state.
    auto out = channel_json(ctx.db, ch.id);
    ctx.emit(channel_member_ids(ctx.db, ch.id), json::object{{"type", "channel.updated"}, {"channel", out}});
    return out;
}

json::value channel_archive(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("id"));
    if (!channel_manager(ctx, ch)) forbidden("only the channel's owner or an administrator may archive it");
    // Taken once, so the stored time and the one in the event are equal. A second call finds
    // archived_at set and updates no row: the first time stays.
    auto now = now_iso();
    // Archiving an archived channel changes nothing and tells no one.
    if (ctx.db.run("UPDATE channels SET archived_at=? WHERE id=? AND archived_at IS NULL", now, ch.id) > 0)
        ctx.emit(channel_member_ids(ctx.db, ch.id),
                 json::object{{"type", "channel.archived"}, {"channel_id", ch.id}, {"archived_at", now}});
    return channel_json(ctx.db, ch.id);
}

json::value channel_delete(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("id"));
    if (!channel_manager(ctx, ch)) forbidden("only the channel's owner or an administrator may delete it");
    // Read before the DELETE, for the event below; after it the members could no longer be found.
    auto members = channel_member_ids(ctx.db, ch.id);
    ctx.db.run("DELETE FROM channels WHERE id=?", ch.id);
    ctx.emit(members, json::object{{"type", "channel.removed"}, {"channel_id", ch.id}});
    return json::object{{"deleted", true}, {"id", ch.id}};
}

// Returns the direct message whose members are exactly these two, or null. It is not tied to a
// workspace; if several match, the one with the lowest id is returned.
json::value find_dm(Ctx& ctx) {
    auto a = ctx.id("user_a");
    auto b = ctx.id("user_b");
    // A signed-in user who is no admin must be one of the two.
    if (ctx.identity && !ctx.admin && *ctx.identity != a && *ctx.identity != b)
        forbidden("a direct message of other users");
    // As a set, the order does not matter. When both ids are the same it holds one person and
    // matches a direct message with only that member.
    std::set<std::int64_t> want{a, b};
    std::vector<std::int64_t> candidates;
    {
        // Having user_a as member narrows the search; the full comparison follows below.
        auto st = ctx.db.query(
            "SELECT c.id FROM channels c JOIN channel_members m ON m.channel_id=c.id "
            "WHERE c.kind='dm' AND m.user_id=? ORDER BY c.id",
            a);
        while (st.step()) candidates.push_back(st.i64(0));
    }
    for (auto cid : candidates) {
        auto members = channel_member_ids(ctx.db, cid);
        // Must match exactly: a conversation that one side has left holds only the other and is
        // not found.
        if (std::set<std::int64_t>(members.begin(), members.end()) == want) return channel_json(ctx.db, cid);
    }
    return nullptr;
}

// Includes the caller, so user_ids may name 15 others.
constexpr std::size_t kMaxGroupDmMembers = 16;

// The conversation of exactly the caller and `user_ids` in a workspace: the
// one there is, else a new "group_dm" with all of them as members, made in
// one call so that two people starting it at once cannot make two.
json::value open_group_dm(Ctx& ctx) {
    // The conversation is defined by who asks, so a call without an acting user is refused.
    auto me = ctx.require_actor();
    auto ws = ctx.id("workspace_id");
    require_workspace(ctx.db, ws);
    // Repeated ids and the caller's own count once: for caller 1, the list [1, 5, 5] gives two
    // people and is refused below.
    std::set<std::int64_t> want{me};
    for (auto uid : ctx.id_list("user_ids")) {
        require_user(ctx.db, uid, "user_ids");
        want.insert(uid);
    }
    if (want.size() < 3) invalid_param("user_ids", "must name at least two people besides the caller");
    if (want.size() > kMaxGroupDmMembers)
        invalid_param("user_ids", "may name at most " + std::to_string(kMaxGroupDmMembers - 1) + " people");
    std::vector<std::int64_t> candidates;
    {
        // Archived conversations are left out, so the same people get a new one instead of a
        // closed one.
        auto st = ctx.db.query(
            "SELECT c.id FROM channels c JOIN channel_members m ON m.channel_id=c.id "
            "WHERE c.kind='group_dm' AND c.workspace_id=? AND m.user_id=? AND c.archived_at IS NULL ORDER BY c.id",
            ws, me);
        while (st.step()) candidates.push_back(st.i64(0));
    }
    for (auto cid : candidates) {
        auto members = channel_member_ids(ctx.db, cid);
        // Compares the whole membership: a conversation with one person more or fewer is a
        // different one. The oldest id is tried first.
        if (std::set<std::int64_t>(members.begin(), members.end()) == want) return channel_json(ctx.db, cid);
    }
    // Named by its people, as a directory would list them; clients draw their own.
    std::string name;
    // The set runs in order of user id, so the name does not depend on who asked or how the list
    // was sorted.
    for (auto uid : want) {
        auto st = ctx.db.query("SELECT name FROM users WHERE id=?", uid);
        if (!st.step()) continue;
        auto part = st.text(0);
        // Two bytes are set aside for ", " even before the first name. With 40 bytes so far, a
        // name of 38 still fits (80) and one of 39 ends the list, so the result stays within the
        // limit of checked_name.
        if (name.size() + part.size() + 2 > 80) break;
        name += (name.empty() ? "" : ", ") + part;
    }
    // Happens when the first name alone is longer than 78 bytes.
    if (name.empty()) name = "group";
    ctx.db.run(
        "INSERT INTO channels(workspace_id, name, description, kind, is_private, created_by, created_at) "
        "VALUES (?,?,?,?,?,?,?)",
        ws, name, "", "group_dm", true, me, now_iso());
    auto id = ctx.db.last_insert_id();
    // Everyone joins as "member", the caller too, so nobody manages the conversation by role.
    for (auto uid : want) add_member(ctx.db, id, uid, "member");
    auto ch = channel_json(ctx.db, id);
    // All are members by now, so everyone, the caller included, sees the conversation appear.
    ctx.emit(channel_member_ids(ctx.db, id), json::object{{"type", "channel.added"}, {"channel", ch}});
    return ch;
}

// Uses load_channel, not require_view: someone who joins is not a member yet. Adding a person who
// is already in is no error; the answer then says added: false.
json::value member_add(Ctx& ctx) {
    auto ch = load_channel(ctx.db, ctx.id("channel_id"));
    auto uid = ctx.id("user_id");
    require_user(ctx.db, uid, "user_id");
    auto role = ctx.opt_str("role").value_or("member");
    if (role != "member" && role != "admin" && role != "owner") invalid_param("role", "must be member, admin or owner");
    // True when someone joins by themselves and is not added by another.
    bool self = ctx.actor && *ctx.actor == uid;
    if (!ctx.unchecked && !ctx.admin) {
        if (!ctx.actor) throw RpcError(kUnauthenticated, "authentication required");
        bool actor_member = is_member(ctx.db, ch.id, *ctx.actor);
        // A direct message never counts as open, even if it was created with is_private false.
        bool open = !ch.is_private && ch.kind != "dm" && ch.kind != "group_dm";
        // Anyone joins or adds to a public channel; private channels and
        // direct messages grow only through their members (a new direct
        // message's creator is its first member).
        if (!open && !actor_member) forbidden("not a member of channel " + std::to_string(ch.id));
        if (role != "member" && !self && !channel_manager(ctx, ch)) forbidden("only managers grant roles");
    }
    // Holds for admins and unchecked calls too. Someone who is already one of the two passes and
    // gets added: false below; a group_dm has no such limit here.
    if (ch.kind == "dm" && !is_member(ctx.db, ch.id, uid) && channel_member_ids(ctx.db, ch.id).size() >= 2)
        invalid_param("channel_id", "names a direct message that already has two members");
    // Nobody is told when nothing was added.
    if (!add_member(ctx.db, ch.id, uid, role))
        return json::object{{"added", false}, {"channel_id", ch.id}, {"user_id", uid}};
    auto cj = channel_json(ctx.db, ch.id);
    // For the new member the channel is new, so they get "channel.added"; the others already know
    // it and get "channel.updated" with the same content.
    ctx.emit({uid}, json::object{{"type", "channel.added"}, {"channel", cj}});
    std::vector<std::int64_t> others;
    for (auto m : channel_member_ids(ctx.db, ch.id))
        if (m != uid) others.push_back(m);
    ctx.emit(others, json::object{{"type", "channel.updated"}, {"channel", cj}});
    return json::object{{"added", true}, {"channel_id", ch.id}, {"user_id", uid}, {"role", role}};
}

// For those who may see the channel. Members come in order of joining, ties by user id.
json::value member_list(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("channel_id"));
    json::array out;
    auto st = ctx.db.query(
        "SELECT m.user_id, m.role, m.joined_at, u.name, m.last_read_msg FROM channel_members m "
        "JOIN users u ON u.id=m.user_id WHERE m.channel_id=? ORDER BY m.joined_at, m.user_id",
        ch.id);
    // last_read_msg may be null and is passed on as null, not as 0.
    while (st.step())
        out.push_back(
            json::object{{"user_id", st.i64(0)},
                         {"role", st.text(1)},
                         {"joined_at", st.text(2)},
                         {"name", st.text(3)},
                         {"last_read_msg", st.opt_i64(4) ? json::value(*st.opt_i64(4)) : json::value(nullptr)}});
    return out;
}

// Leaving is open to every member. Removing someone else depends on the kind of channel, except
// for admins and unchecked calls.
json::value member_remove(Ctx& ctx) {
    auto ch = load_channel(ctx.db, ctx.id("channel_id"));
    auto uid = ctx.id("user_id");
    bool self = ctx.actor && *ctx.actor == uid;
    if (!self && !ctx.unchecked && !ctx.admin) {
        if (!ctx.actor) throw RpcError(kUnauthenticated, "authentication required");
        bool open = !ch.is_private && ch.kind != "dm" && ch.kind != "group_dm";
        // In a public channel only a manager may remove others. In a private channel or direct
        // message any member may, so the one who asks must be in it.
        bool allowed = open ? channel_manager(ctx, ch) : is_member(ctx.db, ch.id, *ctx.actor);
        if (!allowed) forbidden("may not remove members of channel " + std::to_string(ch.id));
    }
    // Also reached by someone who tries to leave a channel they are not in.
    if (!is_member(ctx.db, ch.id, uid))
        not_found("member " + std::to_string(uid) + " of channel " + std::to_string(ch.id));
    // The channel itself stays, even when its last member goes.
    ctx.db.run("DELETE FROM channel_members WHERE channel_id=? AND user_id=?", ch.id, uid);
    // Sent apart from the next event: the removed user is no longer in channel_member_ids and
    // would hear nothing. The remaining members learn who left.
    ctx.emit({uid}, json::object{{"type", "channel.removed"}, {"channel_id", ch.id}});
    ctx.emit(channel_member_ids(ctx.db, ch.id),
             json::object{{"type", "channel.member_left"}, {"channel_id", ch.id}, {"user_id", uid}});
    return json::object{{"removed", true}, {"channel_id", ch.id}, {"user_id", uid}};
}

}  // namespace

// Binds the handlers above to their public names. Access::Open entries also serve callers without
// a user, so what those may see is decided in the handlers, by require_view or can_view.
void register_channel_methods(Registry& r) {
    r.add({"workspace.list", "All workspaces.", Access::Open, "", {}, "[workspace]", workspace_list});
    r.add({"workspace.create",
           "Creates a workspace; its creator becomes a member.",
           Access::User,
           "",
           {{"name", PT::Str, true, "1 to 80 characters"}, {"description", PT::Str, false, ""}},
           "workspace",
           workspace_create});
    r.add({"workspace.update",
           "Renames or describes a workspace.",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}, {"name", PT::Str, false, ""}, {"description", PT::Str, false, ""}},
           "workspace",
           workspace_update});
    r.add({"workspace.delete",
           "Deletes a workspace with its channels, messages and documents.",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}},
           "deleted",
           workspace_delete});
    r.add({"channel.list",
           "Channels of a workspace: those of `member_of`, or all that the caller may see.",
           Access::Open,
           "",
           {{"workspace_id", PT::Id, true, ""}, {"member_of", PT::Id, false, "user id: only that user's channels"}},
           "[channel]",
           channel_list});
    r.add({"channel.get", "One channel.", Access::Open, "", {{"id", PT::Id, true, ""}}, "channel", channel_get});
    // "created_by" serves as the acting user, so the person it names becomes the first member.
    r.add({"channel.create",
           "Creates a channel or direct message; the creator becomes a member.",
           Access::User,
           "created_by",
           {{"workspace_id", PT::Id, true, ""},
            {"name", PT::Str, true, "1 to 80 characters"},
            {"description", PT::Str, false, ""},
            {"kind", PT::Str, false, "channel (default), dm, group_dm or group"},
            {"is_private", PT::Bool, false, ""},
            {"created_by", PT::Id, false, "acting user"}},
           "channel",
           channel_create});
    r.add({"channel.update",
           "Renames or describes a channel.",
           Access::User,
           "",
           {{"id", PT::Id, true, ""},
            {"name", PT::Str, false, ""},
            {"description", PT::Str, false, ""},
            {"is_private", PT::Bool, false, ""}},
           "channel",
           channel_update});
    r.add({"channel.archive",
           "Archives a channel.",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}},
           "channel",
           channel_archive});
    r.add({"channel.delete",
           "Deletes a channel and its messages.",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}},
           "deleted",
           channel_delete});
    // Only searches: a client that gets null has to create the direct message itself.
    r.add({"channel.find_dm",
           "The direct message between two users, or null.",
           Access::User,
           "",
           {{"user_a", PT::Id, true, ""}, {"user_b", PT::Id, true, ""}},
           "channel?",
           find_dm});
    // Safe to repeat: while the membership is unchanged and the conversation is not archived, the
    // same people get the same one.
    r.add({"channel.open_group_dm",
           "The conversation of the caller and `user_ids` (two or more others): the one there is, else a new one.",
           Access::User,
           "caller_id",
           {{"workspace_id", PT::Id, true, ""},
            {"user_ids", PT::IdList, true, "the other people"},
            {"caller_id", PT::Id, false, "acting user"}},
           "channel",
           open_group_dm});
    // "caller_id" is who acts and "user_id" who is added; with both the same it is a join.
    r.add({"channel.member.add",
           "Adds a user to a channel.",
           Access::User,
           "caller_id",
           {{"channel_id", PT::Id, true, ""},
            {"user_id", PT::Id, true, "user to add"},
            {"role", PT::Str, false, "member (default), admin or owner"},
            {"caller_id", PT::Id, false, "acting user"}},
           "{added: bool, channel_id: id, user_id: id, role?: str}",
           member_add});
    r.add({"channel.member.list",
           "Members of a channel.",
           Access::Open,
           "",
           {{"channel_id", PT::Id, true, ""}},
           "[channel_member]",
           member_list});
    // The same pair of parameters as for adding; equal ids mean leaving.
    r.add({"channel.member.remove",
           "Removes a member, or leaves when `user_id` is the caller.",
           Access::User,
           "caller_id",
           {{"channel_id", PT::Id, true, ""},
            {"user_id", PT::Id, true, "member to remove"},
            {"caller_id", PT::Id, false, "acting user"}},
           "{removed: bool, channel_id: id, user_id: id}",
           member_remove});
}

}  // namespace vb
