// user.*, collab.users.* and presence.mark_connection.
#include "model.hpp"

namespace vb {

namespace {

// Turns blank text into no value, so that it is stored as NULL and skips the uniqueness checks.
// Other text comes back as given, outer spaces included.
std::optional<std::string> nonempty(std::optional<std::string> s) {
    if (s && trimmed(*s).empty()) return std::nullopt;
    return s;
}

// A call without an identity gets an answer rather than an error, so a client can use this to find
// out whether it is signed in.
json::value user_me(Ctx& ctx) {
    if (!ctx.identity) return json::object{{"authenticated", false}};
    return json::object{{"authenticated", true}, {"user", user_json(ctx.db, *ctx.identity)}};
}

json::value user_list(Ctx& ctx) {
    // The ids are collected first, so the statement is finished before user_json runs a query of
    // its own for each user.
    std::vector<std::int64_t> ids;
    {
        auto st = ctx.db.query("SELECT id FROM users ORDER BY id");
        while (st.step()) ids.push_back(st.i64(0));
    }
    json::array out;
    for (auto id : ids) out.push_back(user_json(ctx.db, id));
    return out;
}

json::value user_get(Ctx& ctx) { return user_json(ctx.db, ctx.id("id")); }

std::int64_t create_user(Db& db, const std::string& name, const std::optional<std::string>& email,
                         const std::optional<std::string>& alias) {
    // The lookups turn a clash into an error that names the parameter. The caller passes the name
    // trimmed and a blank e-mail as no value, so users without an e-mail do not clash with each
    // other.
    if (db.scalar("SELECT 1 FROM users WHERE name=?", name)) invalid_param("name", "is already taken");
    if (email && db.scalar("SELECT 1 FROM users WHERE email=?", *email)) invalid_param("email", "is already taken");
    // This has to be asked before the INSERT: the user who finds the table empty becomes
    // administrator, and afterwards the table is no longer empty.
    bool first = !db.scalar("SELECT 1 FROM users LIMIT 1");
    db.run("INSERT INTO users(name, email, alias, is_admin, created_at) VALUES (?,?,?,?,?)", name, email, alias, first,
           now_iso());
    return db.last_insert_id();
}

json::value user_create(Ctx& ctx) {
    // The first user may be created by anyone (an empty system); afterwards
    // only administrators, or anyone in development mode.
    bool empty = !ctx.db.scalar("SELECT 1 FROM users LIMIT 1");
    if (!empty && !ctx.dev && !ctx.admin) forbidden("only administrators create users");
    std::string name = trimmed(ctx.str("name"));
    if (name.empty() || name.size() > 80) invalid_param("name", "must be 1 to 80 characters");
    auto id = create_user(ctx.db, name, nonempty(ctx.opt_str("email")), nonempty(ctx.opt_str("alias")));
    return user_json(ctx.db, id);
}

// Each parameter that is present gets its own UPDATE, the others keep their columns. email, alias
// and status_text can be cleared with a blank value; name and status can be replaced but not
// emptied.
json::value user_update(Ctx& ctx) {
    auto id = ctx.id("id");
    // Existence is checked before the right to act, so an unknown id is reported as not found to
    // every caller who gets this far.
    require_user(ctx.db, id, "id");
    if (!ctx.may_act_for(id)) forbidden("a user may only update their own profile");
    if (auto name = ctx.opt_str("name")) {
        auto n = trimmed(*name);
        if (n.empty() || n.size() > 80) invalid_param("name", "must be 1 to 80 characters");
        // Leaving out the user's own row lets a client send the unchanged name along with other
        // changes.
        if (ctx.db.scalar("SELECT 1 FROM users WHERE name=? AND id<>?", n, id))
            invalid_param("name", "is already taken");
        ctx.db.run("UPDATE users SET name=? WHERE id=?", n, id);
    }
    // has() tells a parameter that was not sent, which leaves the column alone, from a blank one,
    // which nonempty turns into NULL.
    if (ctx.has("email")) {
        auto email = nonempty(ctx.opt_str("email"));
        if (email && ctx.db.scalar("SELECT 1 FROM users WHERE email=? AND id<>?", *email, id))
            invalid_param("email", "is already taken");
        ctx.db.run("UPDATE users SET email=? WHERE id=?", email, id);
    }
    if (ctx.has("alias")) ctx.db.run("UPDATE users SET alias=? WHERE id=?", nonempty(ctx.opt_str("alias")), id);
    if (ctx.has("status_text"))
        ctx.db.run("UPDATE users SET status_text=? WHERE id=?", nonempty(ctx.opt_str("status_text")), id);
    // Any text but the empty one is accepted. It lasts until the next counted connection change,
    // where change_connections writes online or offline over it.
    if (auto status = ctx.opt_str("status")) {
        if (status->empty()) invalid_param("status", "must not be empty");
        ctx.db.run("UPDATE users SET status=? WHERE id=?", *status, id);
    }
    // Read back after the updates, so that the event and the answer carry what is stored. The
    // event goes out after every successful call, even if only the name changed.
    auto u = user_json(ctx.db, id);
    json::object ev{
        {"type", "presence.update"}, {"user_id", id}, {"status", u["status"]}, {"last_seen", u["last_seen"]}};
    // A status text that is not set is left out of the event, not sent as null; change_connections
    // does the same.
    if (!u["status_text"].is_null()) ev["status_text"] = u["status_text"];
    ctx.emit(workspace_peers(ctx.db, id), std::move(ev));
    return u;
}

json::value user_delete(Ctx& ctx) {
    auto id = ctx.id("id");
    require_user(ctx.db, id, "id");
    if (!ctx.unchecked && !ctx.admin) forbidden("only administrators delete users");
    // The channels have to be read before the delete: once the memberships are gone, nothing tells
    // which channels to notify.
    std::vector<std::int64_t> channels;
    {
        auto st = ctx.db.query("SELECT channel_id FROM channel_members WHERE user_id=? ORDER BY channel_id", id);
        while (st.step()) channels.push_back(st.i64(0));
    }
    ctx.db.run("DELETE FROM users WHERE id=?", id);
    // Group memberships name users without a foreign key: they go by hand.
    ctx.db.run("DELETE FROM group_members WHERE member_type='user' AND member_id=?", id);
    // Each member list is read after the delete, so the event is addressed to the members the
    // channel has by then.
    for (auto cid : channels)
        ctx.emit(channel_member_ids(ctx.db, cid),
                 json::object{{"type", "channel.member_left"}, {"channel_id", cid}, {"user_id", id}});
    return json::object{{"deleted", true}, {"id", id}};
}

json::value users_available(Ctx& ctx) {
    // Local users come first, then the directory entries without a claimed user. A claimed entry
    // is left out, since its local user stands for it.
    json::array users = user_list(ctx).as_array();
    auto st = ctx.db.query(
        "SELECT id, username, name, email, alias FROM directory_users WHERE claimed_user_id IS NULL ORDER BY id");
    while (st.step()) {
        // There is no row in users yet, so id is null; directory_id identifies the entry, and
        // local false tells it from the objects of user_json.
        json::object u{{"id", nullptr},
                       {"directory_id", st.i64(0)},
                       {"username", st.text(1)},
                       {"name", st.text(2)},
                       {"email", st.opt_text(3) ? json::value(*st.opt_text(3)) : json::value(nullptr)},
                       {"alias", st.opt_text(4) ? json::value(*st.opt_text(4)) : json::value(nullptr)},
                       {"status", "offline"},
                       {"local", false}};
        users.push_back(std::move(u));
    }
    return json::object{{"users", std::move(users)}};
}

// Finds the directory entry, finds or creates the local user, then links the two through
// claimed_user_id. Repeating the call takes the early return with the user already linked.
json::value claim_federated(Ctx& ctx) {
    auto who = trimmed(ctx.str("username"));
    if (who.empty()) invalid_param("username", "must not be empty");
    std::optional<std::int64_t> dir_id;
    {
        // Alias, e-mail and name are compared without regard to ASCII case. If several entries
        // match, the lowest id wins, whichever column matched: entry 4 found by its name comes
        // before entry 9 found by its username.
        auto st = ctx.db.query(
            "SELECT id FROM directory_users WHERE username=? OR alias=? COLLATE NOCASE OR email=? COLLATE NOCASE "
            "OR name=? COLLATE NOCASE ORDER BY id LIMIT 1",
            who, who, who, who);
        if (st.step()) dir_id = st.i64(0);
    }
    if (!dir_id) {
        // Already a local user: nothing to claim.
        if (auto local = resolve_user(ctx.db, who)) return user_json(ctx.db, *local);
        not_found("directory user '" + who + "'");
    }
    std::optional<std::int64_t> claimed;
    std::string name, username;
    std::optional<std::string> email, alias;
    {
        auto st = ctx.db.query("SELECT claimed_user_id, name, email, alias, username FROM directory_users WHERE id=?",
                               *dir_id);
        // The id was found just above, so the row is expected to be there and the result of step
        // is not tested.
        st.step();
        claimed = st.opt_i64(0);
        name = st.text(1);
        email = st.opt_text(2);
        alias = st.opt_text(3);
        username = st.text(4);
    }
    if (claimed) return user_json(ctx.db, *claimed);
    // A local user with the same name is linked, failing that one with the same e-mail. Only when
    // both lookups find nothing is a new user inserted.
    std::optional<std::int64_t> local = ctx.db.scalar("SELECT id FROM users WHERE name=?", name);
    if (!local && email) local = ctx.db.scalar("SELECT id FROM users WHERE email=?", *email);
    if (!local) {
        // An entry without an alias gets its directory username as alias. is_admin is not listed
        // and takes the column's default, unlike in create_user.
        ctx.db.run("INSERT INTO users(name, email, alias, created_at) VALUES (?,?,?,?)", name, email,
                   alias ? alias : std::optional<std::string>(username), now_iso());
        local = ctx.db.last_insert_id();
        // A claimed user joins the workspaces of the one who claimed them.
        if (ctx.actor)
            ctx.db.run(
                "INSERT OR IGNORE INTO workspace_members(workspace_id, user_id) "
                "SELECT workspace_id, ? FROM workspace_members WHERE user_id=?",
                *local, *ctx.actor);
    }
    // Comes last because it needs the local id. From here on users_available leaves the entry out.
    ctx.db.run("UPDATE directory_users SET claimed_user_id=? WHERE id=?", *local, *dir_id);
    return user_json(ctx.db, *local);
}

// One more or one fewer connection of the user; tells the user's peers when
// that takes the user online or offline. The connection count after it.
int change_connections(Ctx& ctx, std::int64_t uid, bool online) {
    // The index operator starts a user not seen before at 0. n is a reference, so assigning to it
    // changes the shared runtime count.
    int& n = ctx.rt.connections[uid];
    int before = n;
    // The count stops at 0. An end reported without a start would otherwise leave -1, and the next
    // start would bring it only to 0, which reads as offline.
    n = online ? n + 1 : std::max(0, n - 1);
    if (!ctx.db.scalar("SELECT 1 FROM users WHERE id=?", uid)) return n;  // deleted meanwhile
    std::string status = n > 0 ? "online" : "offline";
    std::string now = now_iso();
    ctx.db.run("UPDATE users SET status=?, last_seen=? WHERE id=?", status, now, uid);
    // Status and last_seen are written at each change, but peers hear only of a crossing between
    // none and some: going from 1 to 2 is silent, going from 1 to 0 sends the event.
    if ((before > 0) != (n > 0)) {
        auto u = user_json(ctx.db, uid);
        json::object ev{{"type", "presence.update"}, {"user_id", uid}, {"status", status}, {"last_seen", now}};
        if (!u["status_text"].is_null()) ev["status_text"] = u["status_text"];
        ctx.emit(workspace_peers(ctx.db, uid), std::move(ev));
    }
    return n;
}

json::value mark_connection(Ctx& ctx) {
    auto uid = ctx.id("user_id");
    if (auto caller = ctx.opt_id("caller_id"); caller && *caller != uid)
        invalid_param("user_id", "must equal 'caller_id'");
    // An identity that is not an administrator may report only itself; a call without an identity
    // passes, as this method is meant for the service.
    if (ctx.identity && !ctx.admin && *ctx.identity != uid) forbidden("presence of another user");
    require_user(ctx.db, uid, "user_id");
    bool online = ctx.flag("online", true);
    int n = 0;
    if (auto instance = ctx.opt_str("instance")) {
        // Counted once per instance, so that the instance's lease can end it.
        auto& users = ctx.rt.leases[*instance].users;
        // insert and erase tell whether the set really changed, so a repeated report does not
        // count again. If instance A reports a user online twice and B once, the count goes 1, 1,
        // 2; when A reports the end it is 1 and the user stays online.
        const bool changes = online ? users.insert(uid).second : users.erase(uid) > 0;
        n = changes ? change_connections(ctx, uid, online) : ctx.rt.connections[uid];
    } else {
        // Without an instance each report counts, and no lease will take the connection back: only
        // a matching end report does.
        n = change_connections(ctx, uid, online);
    }
    return json::object{{"user_id", uid}, {"status", n > 0 ? "online" : "offline"}, {"connections", n}};
}

// Brings the counts into line with the users an instance lists, then extends its lease. In a
// renewal, a user missing from the list stays counted until an end report, a fresh lease or
// expiry.
json::value presence_lease(Ctx& ctx) {
    const auto instance = ctx.str("instance");
    const auto lease_ms = ctx.params.at("lease_ms").to_number<std::int64_t>();
    if (lease_ms < 1) invalid_param("lease_ms", "must be at least 1");
    auto& lease = ctx.rt.leases[instance];
    const auto listed = ctx.id_list("user_ids");
    // now holds user ids here, not a time. The set drops duplicates, so a user listed twice is
    // handled once.
    const std::set<std::int64_t> now(listed.begin(), listed.end());
    // A fresh lease (the instance has just started) replaces what an earlier
    // run left; a renewal only adds what this backend did not know.
    if (ctx.flag("fresh", false))
        for (auto it = lease.users.begin(); it != lease.users.end();) {
            // Users in both lists are left alone, so a restart does not send them offline and
            // online again.
            if (now.count(*it)) {
                ++it;
                continue;
            }
            change_connections(ctx, *it, false);
            // erase returns the next element, which is why the loop header has no increment of its
            // own.
            it = lease.users.erase(it);
        }
    // The user is looked up before the insert, so an unknown id does not enter the lease. The
    // result of the insert then keeps users already held from being counted a second time.
    for (auto uid : now)
        if (ctx.db.scalar("SELECT 1 FROM users WHERE id=?", uid) && lease.users.insert(uid).second)
            change_connections(ctx, uid, true);
    // The steady clock keeps the lease independent of changes to the system time. With lease_ms
    // 30000 the users stay counted until expire_presence_leases runs 30 seconds later or after
    // that.
    lease.expires = std::chrono::steady_clock::now() + std::chrono::milliseconds(lease_ms);
    return json::object{{"instance", instance}, {"users", lease.users.size()}};
}

}  // namespace

// Takes back the connections of instances that stopped renewing. It does one pass per call and
// sets no timer, so expiry is only as prompt as the calls to it.
void expire_presence_leases(Ctx& ctx) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = ctx.rt.leases.begin(); it != ctx.rt.leases.end();) {
        // A lease named only by presence reports has no time yet: it waits for its first renewal.
        if (it->second.expires == std::chrono::steady_clock::time_point{} || it->second.expires > now) {
            ++it;
            continue;
        }
        // One connection per user is given back. A user whom another instance also holds goes from
        // 2 to 1 and stays online without an event. change_connections does not touch the leases,
        // so the iterator remains valid.
        for (auto uid : it->second.users) change_connections(ctx, uid, false);
        it = ctx.rt.leases.erase(it);
    }
}

namespace {}  // namespace

// The access level is only the outer gate. user.create is open, yet its handler refuses most
// callers once a user exists; user.update and user.delete check the caller's rights themselves.
void register_user_methods(Registry& r) {
    r.add({"user.me",
           "The signed-in user named by X-Vorn-User.",
           Access::Open,
           "",
           {},
           "{authenticated: bool, user?: user}",
           user_me});
    r.add({"user.list", "All local users.", Access::Open, "", {}, "[user]", user_list});
    r.add({"user.get", "One user.", Access::Open, "", {{"id", PT::Id, true, "user id"}}, "user", user_get});
    r.add({"user.create",
           "Creates a local user (administrators; anyone while there is no user).",
           Access::Open,
           "",
           {{"name", PT::Str, true, "unique user name"},
            {"email", PT::Str, false, "e-mail address"},
            {"alias", PT::Str, false, "federation alias"}},
           "user",
           user_create});
    r.add({"user.update",
           "Updates a user's profile (self or administrator).",
           Access::User,
           "",
           {{"id", PT::Id, true, "user id"},
            {"name", PT::Str, false, ""},
            {"email", PT::Str, false, ""},
            {"status", PT::Str, false, "online, offline, away, ..."},
            {"status_text", PT::Str, false, ""},
            {"alias", PT::Str, false, ""}},
           "user",
           user_update});
    r.add({"user.delete",
           "Deletes a user (administrators).",
           Access::User,
           "",
           {{"id", PT::Id, true, "user id"}},
           "deleted",
           user_delete});
    r.add({"collab.users.available",
           "Local users and users known only to the federation directory (local false).",
           Access::Open,
           "",
           {},
           "{users: [user | directory_user]}",
           users_available});
    r.add({"collab.users.claim_federated",
           "Turns a directory user into a local user.",
           Access::User,
           "",
           {{"username", PT::Str, true, "alias, e-mail or name of the directory user"}},
           "user",
           claim_federated});
    r.add({"presence.mark_connection",
           "Called by the service when a user's WebSocket session starts or ends.",
           Access::Trusted,
           "caller_id",
           {{"caller_id", PT::Id, true, "session user id"},
            {"online", PT::Bool, true, "true at start, false at end"},
            {"user_id", PT::Id, true, "session user id"},
            {"instance", PT::Str, false,
             "the reporting service instance: counted once per instance, ended by its lease"}},
           "{user_id: id, status: str, connections: int}",
           mark_connection});
    r.add({"presence.lease",
           "Called by each service instance at its start and then regularly: its users stay online while it renews.",
           Access::Trusted,
           "",
           {{"instance", PT::Str, true, "the service instance's name"},
            {"lease_ms", PT::Int, true, "how long the users stay online without a renewal"},
            {"user_ids", PT::IdList, true, "users the instance holds sessions for"},
            {"fresh", PT::Bool, false, "the instance has just started: users an earlier run left go offline"}},
           "{instance: str, users: int}",
           presence_lease});
}

}  // namespace vb
