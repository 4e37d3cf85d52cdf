// group.*: groups of users and groups, and their security rights.
#include "group_rights.hpp"
#include "model.hpp"

#include <set>
#include <string>
#include <vector>

namespace vb {

namespace {

// Turns an id list parameter into a JSON array, which callers serialize into the text column
// workspace_ids: the ids 3 and 7 are stored as "[3,7]".
json::array id_array_param(const Ctx& ctx, const char* name) {
    json::array a;
    for (auto id : ctx.id_list(name)) a.push_back(id);
    return a;
}

// Loads one group or ends in not_found, which is why many handlers call it and drop the result.
// member_count counts direct rows of group_members, so two users and one nested group give 3,
// however many users the nested group holds. workspace_ids is kept as JSON text and must parse, or
// json::parse throws.
json::object group_json(Db& db, std::int64_t id) {
    auto st = db.query(
        "SELECT id, name, description, workspace_ids, created_at, "
        "(SELECT COUNT(*) FROM group_members m WHERE m.group_id=g.id) FROM groups g WHERE id=?",
        id);
    if (!st.step()) not_found("group " + std::to_string(id));
    return json::object{{"id", st.i64(0)},           {"name", st.text(1)},
                        {"description", st.text(2)}, {"workspace_ids", json::parse(st.text(3))},
                        {"created_at", st.text(4)},  {"member_count", st.i64(5)}};
}

void require_group_manager(Ctx& ctx) {
    if (!holds_right(ctx, "group_manage")) forbidden("only administrators and group managers manage groups");
}

// Whoever joins a group gains the rights of the groups enclosing it, so only
// administrators change the members of a group that hands out "admin".
void require_admin_for_admin_groups(Ctx& ctx, std::int64_t group_id) {
    if (ctx.unchecked || ctx.admin) return;
    // One enclosing group with the right is enough to refuse: if group A holds admin and contains
    // group B, a group manager who is no administrator cannot change the members of B.
    for (auto g : enclosing_groups(ctx.db, group_id))
        if (ctx.db.scalar("SELECT 1 FROM group_rights WHERE group_id=? AND right_name='admin'", g))
            forbidden("only administrators change the members of a group holding the admin right");
}

json::value group_list(Ctx& ctx) {
    auto ws = ctx.opt_id("workspace_id");
    std::vector<std::int64_t> ids;
    {
        // The ids are collected first and the statement's scope is closed, so it is no longer open
        // while group_json runs its own queries below.
        auto st = ctx.db.query("SELECT id FROM groups ORDER BY id");
        while (st.step()) ids.push_back(st.i64(0));
    }
    json::array out;
    for (auto id : ids) {
        auto g = group_json(ctx.db, id);
        if (ws) {
            const auto& w = g["workspace_ids"].as_array();
            // An empty list means the group is global and fits any workspace. With workspace_id 5,
            // groups storing [] or [3,5] are kept and one storing [3] is skipped.
            bool in = w.empty();
            for (const auto& v : w)
                if (v.is_int64() && v.get_int64() == *ws) in = true;
            if (!in) continue;
        }
        // The reference w points into g, so g may be moved only here, after the block using w has
        // ended.
        out.push_back(std::move(g));
    }
    return out;
}

json::value group_create(Ctx& ctx) {
    require_group_manager(ctx);
    auto name = ctx.str("name");
    if (name.empty() || name.size() > 80) invalid_param("name", "must be 1 to 80 characters");
    // Looked up before the insert so that a taken name is reported as a bad parameter rather than
    // as a database error.
    if (ctx.db.scalar("SELECT 1 FROM groups WHERE name=?", name)) invalid_param("name", "is already taken");
    // A missing description is stored as an empty string, and an empty id list as "[]", which
    // group_list treats as global.
    ctx.db.run("INSERT INTO groups(name, description, workspace_ids, created_at) VALUES (?,?,?,?)", name,
               ctx.opt_str("description").value_or(""), json::serialize(id_array_param(ctx, "workspace_ids")),
               now_iso());
    // last_insert_id must be read before any other insert on this connection, or it would name a
    // different row.
    return group_json(ctx.db, ctx.db.last_insert_id());
}

// Changes only the fields that were sent, each with its own UPDATE, then reads the row again so
// that the reply shows what is stored.
json::value group_update(Ctx& ctx) {
    require_group_manager(ctx);
    auto id = ctx.id("id");
    group_json(ctx.db, id);
    if (auto n = ctx.opt_str("name")) {
        if (n->empty() || n->size() > 80) invalid_param("name", "must be 1 to 80 characters");
        ctx.db.run("UPDATE groups SET name=? WHERE id=?", *n, id);
    }
    if (auto d = ctx.opt_str("description")) ctx.db.run("UPDATE groups SET description=? WHERE id=?", *d, id);
    // Presence is tested, not content: leaving the parameter out keeps the old list, while sending
    // an empty list makes the group global.
    if (ctx.has("workspace_ids"))
        ctx.db.run("UPDATE groups SET workspace_ids=? WHERE id=?",
                   json::serialize(id_array_param(ctx, "workspace_ids")), id);
    return group_json(ctx.db, id);
}

json::value group_delete(Ctx& ctx) {
    require_group_manager(ctx);
    auto id = ctx.id("id");
    group_json(ctx.db, id);
    // Takes this group out of the groups it belongs to. The member_type filter matters because
    // users and groups number apart: deleting group 7 must not end the memberships of user 7.
    ctx.db.run("DELETE FROM group_members WHERE member_type='group' AND member_id=?", id);
    ctx.db.run("DELETE FROM groups WHERE id=?", id);
    return json::object{{"deleted", true}, {"id", id}};
}

json::value group_member_list(Ctx& ctx) {
    auto gid = ctx.id("group_id");
    group_json(ctx.db, gid);
    json::array out;
    // Both joins test member_type, so a row matches either a user or a group with that number,
    // never both. The joins are LEFT so that a member whose own row is gone is still listed, with
    // a null name.
    auto st = ctx.db.query(
        "SELECT m.member_id, m.member_type, m.added_at, CASE m.member_type WHEN 'user' THEN u.name ELSE g.name END "
        "FROM group_members m LEFT JOIN users u ON m.member_type='user' AND u.id=m.member_id "
        "LEFT JOIN groups g ON m.member_type='group' AND g.id=m.member_id WHERE m.group_id=? ORDER BY m.added_at",
        gid);
    while (st.step())
        out.push_back(json::object{{"member_id", st.i64(0)},
                                   {"id", st.i64(0)},
                                   {"member_type", st.text(1)},
                                   {"added_at", st.text(2)},
                                   {"name", nullable(st.opt_text(3))}});
    return out;
}

json::value group_member_add(Ctx& ctx) {
    require_group_manager(ctx);
    auto gid = ctx.id("group_id");
    group_json(ctx.db, gid);
    // Runs after the group is known to exist and before anything is written.
    require_admin_for_admin_groups(ctx, gid);
    auto mid = ctx.id("member_id");
    auto type = ctx.opt_str("member_type").value_or("user");
    // The type decides which table member_id is looked up in, so it has to be settled before the
    // id can be checked. Without a type the id is taken as a user's.
    if (type == "user")
        require_user(ctx.db, mid, "member_id");
    else if (type == "group") {
        group_json(ctx.db, mid);
        if (mid == gid) invalid_param("member_id", "must not be the group itself");
    } else
        invalid_param("member_type", "must be user or group");
    // If the membership clashes with a uniqueness constraint, OR IGNORE keeps the existing row
    // with its first added_at, and the reply still says added.
    ctx.db.run("INSERT OR IGNORE INTO group_members(group_id, member_type, member_id, added_at) VALUES (?,?,?,?)", gid,
               type, mid, now_iso());
    return json::object{{"added", true}, {"group_id", gid}, {"member_id", mid}, {"member_type", type}};
}

// Deletes one membership, working out the member's type when the caller gives none. The group
// itself is not looked up: when no row matches, the call ends in not_found below.
json::value group_member_remove(Ctx& ctx) {
    require_group_manager(ctx);
    auto gid = ctx.id("group_id");
    require_admin_for_admin_groups(ctx, gid);
    auto mid = ctx.id("member_id");
    auto type = ctx.opt_str("member_type");
    if (!type) {
        // Users and groups number apart: without a type the id may name one of
        // each, and removing both would drop a membership the caller did not name.
        auto st =
            ctx.db.query("SELECT DISTINCT member_type FROM group_members WHERE group_id=? AND member_id=?", gid, mid);
        std::vector<std::string> kinds;
        while (st.step()) kinds.push_back(st.text(0));
        if (kinds.size() > 1)
            invalid_param("member_type", "is needed: member " + std::to_string(mid) + " of group " +
                                             std::to_string(gid) + " is both a user and a group (say user or group)");
        // With exactly one kind found, that kind is used. With none, type stays unset, the delete
        // is skipped and n is 0. For example, if group 4 holds only user 7, removing member 7
        // fills in "user"; if it holds user 7 and group 7, the check above has already refused.
        if (!kinds.empty()) type = kinds.front();
    }
    int n = type ? ctx.db.run("DELETE FROM group_members WHERE group_id=? AND member_id=? AND member_type=?", gid, mid,
                              *type)
                 : 0;
    // n is the number of rows deleted, so zero covers both a member that was never there and a
    // given type that does not match.
    if (n == 0) not_found("member " + std::to_string(mid) + " of group " + std::to_string(gid));
    return json::object{{"removed", true}, {"group_id", gid}, {"member_id", mid}};
}

json::value group_members_resolve(Ctx& ctx) {
    auto gid = ctx.id("group_id");
    group_json(ctx.db, gid);
    auto users = group_users(ctx.db, gid);
    json::array out;
    // Ids without a row in users are passed over, so user_json is asked only for users that exist.
    for (auto uid : users)
        if (ctx.db.scalar("SELECT 1 FROM users WHERE id=?", uid)) out.push_back(user_json(ctx.db, uid));
    return json::object{{"group_id", gid}, {"users", std::move(out)}, {"count", users.size()}};
}

json::value group_rights_get(Ctx& ctx) {
    auto gid = ctx.id("group_id");
    group_json(ctx.db, gid);
    json::array out;
    auto st =
        ctx.db.query("SELECT right_name, workspace_ids FROM group_rights WHERE group_id=? ORDER BY right_name", gid);
    while (st.step()) out.push_back(json::object{{"right", st.text(0)}, {"workspace_ids", json::parse(st.text(1))}});
    return out;
}

// Replaces the whole set of rights: the old rows are deleted and the given list is inserted, so a
// right left out of the list is taken away and an empty list leaves none.
json::value group_rights_set(Ctx& ctx) {
    require_group_manager(ctx);
    auto gid = ctx.id("group_id");
    group_json(ctx.db, gid);
    static const std::set<std::string> kRights{"admin", "workspace_manage", "channel_manage", "workspace_admin",
                                               "group_manage"};
    // get_array does not check the kind of value, so rights must already be an array here; the
    // registration declares it as PT::Arr.
    const auto& rights = ctx.params.at("rights").get_array();
    // Looks through the raw list before its entries are validated, hence the tests for an object
    // and for the key, which keep a malformed entry from breaking the scan.
    bool grants_admin = std::any_of(rights.begin(), rights.end(), [](const json::value& r) {
        return r.is_object() && r.as_object().contains("right") && r.at("right") == "admin";
    });
    // Both directions are guarded. Because the list replaces everything, sending just
    // channel_manage to a group that holds admin would take admin away, so that is refused to
    // others than administrators as well.
    if (!ctx.unchecked && !ctx.admin &&
        (grants_admin || ctx.db.scalar("SELECT 1 FROM group_rights WHERE group_id=? AND right_name='admin'", gid)))
        forbidden("only administrators grant or take away the admin right");
    ctx.db.run("DELETE FROM group_rights WHERE group_id=?", gid);
    for (const auto& r : rights) {
        if (!r.is_object() || !r.as_object().contains("right") || !r.at("right").is_string())
            invalid_param("rights", "must be a list of {right, workspace_ids}");
        std::string name(r.at("right").get_string());
        if (!kRights.count(name)) invalid_param("rights", "names an unknown right '" + name + "'");
        // An absent workspace_ids, or one that is no array, is stored as "[]". Elements that are
        // not integers are left out: [3,"x",5] becomes [3,5].
        json::array ws;
        if (auto* w = r.as_object().if_contains("workspace_ids"); w && w->is_array())
            for (const auto& v : w->get_array())
                if (v.is_int64()) ws.push_back(v.get_int64());
        // The group's earlier rows are already deleted, so OR REPLACE matters only when the list
        // names the same right twice; under a unique key for group and right, the later entry
        // wins.
        ctx.db.run("INSERT OR REPLACE INTO group_rights(group_id, right_name, workspace_ids) VALUES (?,?,?)", gid, name,
                   json::serialize(ws));
    }
    // Works because both methods name their parameter group_id, so the same ctx serves for the
    // reply.
    return group_rights_get(ctx);
}

}  // namespace

// Changing methods are all registered as Access::User; the narrower limit to group managers comes
// from require_group_manager inside each handler, so a new changing method has to call it too.
void register_group_methods(Registry& r) {
    r.add({"group.list",
           "Groups, optionally those that apply to a workspace.",
           Access::Open,
           "",
           {{"workspace_id", PT::Id, false, ""}},
           "[group]",
           group_list});
    // The lambda adapts group_json, which takes a database and an id instead of a Ctx, and names
    // json::value as its return type to match the other handlers.
    r.add({"group.get", "One group.", Access::Open, "", {{"id", PT::Id, true, ""}}, "group", [](Ctx& c) -> json::value {
               return group_json(c.db, c.id("id"));
           }});
    r.add({"group.create",
           "Creates a group (administrators).",
           Access::User,
           "",
           {{"name", PT::Str, true, ""},
            {"description", PT::Str, false, ""},
            {"workspace_ids", PT::IdList, false, "empty: global"}},
           "group",
           group_create});
    r.add({"group.update",
           "Changes a group (administrators).",
           Access::User,
           "",
           {{"id", PT::Id, true, ""},
            {"name", PT::Str, false, ""},
            {"description", PT::Str, false, ""},
            {"workspace_ids", PT::IdList, false, ""}},
           "group",
           group_update});
    r.add({"group.delete",
           "Deletes a group (administrators).",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}},
           "deleted",
           group_delete});
    r.add({"group.member.list",
           "Members of a group.",
           Access::Open,
           "",
           {{"group_id", PT::Id, true, ""}},
           "[group_member]",
           group_member_list});
    r.add({"group.member.add",
           "Adds a user or a group to a group.",
           Access::User,
           "",
           {{"group_id", PT::Id, true, ""},
            {"member_id", PT::IdText, true, "number or decimal text"},
            {"member_type", PT::Str, false, "user (default) or group"}},
           "{added: bool, group_id: id, member_id: id, member_type: str}",
           group_member_add});
    r.add({"group.member.remove",
           "Removes a member from a group.",
           Access::User,
           "",
           {{"group_id", PT::Id, true, ""},
            {"member_id", PT::IdText, true, "number or decimal text"},
            {"member_type", PT::Str, false, "user or group; needed when the id names a member of each kind"}},
           "{removed: bool, group_id: id, member_id: id}",
           group_member_remove});
    r.add({"group.members.resolve",
           "All users of a group, through nested groups.",
           Access::Open,
           "",
           {{"group_id", PT::Id, true, ""}},
           "{group_id: id, users: [user], count: int}",
           group_members_resolve});
    r.add({"group.rights.get",
           "Security rights of a group.",
           Access::Open,
           "",
           {{"group_id", PT::Id, true, ""}},
           "[group_right]",
           group_rights_get});
    r.add({"group.rights.set",
           "Replaces a group's security rights (administrators).",
           Access::User,
           "",
           {{"group_id", PT::Id, true, ""}, {"rights", PT::Arr, true, "list of {right, workspace_ids}"}},
           "[group_right]",
           group_rights_set});
}

}  // namespace vb
