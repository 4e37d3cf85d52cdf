/*
 * Answers who holds which right by walking the group_members table, where a member is a user or
 * another group. Rights questions walk upwards, from a user to the groups around them, and then
 * test each group found against group_rights; listing a group's users walks downwards. Both walks
 * use a work list and a set of groups already seen instead of recursion. Nothing is kept between
 * calls, so each one reads the current tables.
 */
#include "group_rights.hpp"

#include <vector>

namespace vb {

namespace {

// The groups in `start` and every group that contains one of them; each group
// is visited once, so cycles end.
std::set<std::int64_t> with_enclosing(Db& db, std::vector<std::int64_t> todo) {
    std::set<std::int64_t> seen(todo.begin(), todo.end());
    while (!todo.empty()) {
        auto group = todo.back();
        todo.pop_back();
        // Parents are gathered in a block of their own so that the statement is reset before the
        // next pass asks for the same cached SQL.
        std::vector<std::int64_t> parents;
        {
            auto st = db.query("SELECT group_id FROM group_members WHERE member_type='group' AND member_id=?", group);
            while (st.step()) parents.push_back(st.i64(0));
        }
        for (auto parent : parents)
            if (seen.insert(parent).second) todo.push_back(parent);
    }
    return seen;
}

std::set<std::int64_t> groups_of_user(Db& db, std::int64_t user_id) {
    std::vector<std::int64_t> direct;
    {
        auto st = db.query("SELECT group_id FROM group_members WHERE member_type='user' AND member_id=?", user_id);
        while (st.step()) direct.push_back(st.i64(0));
    }
    return with_enclosing(db, std::move(direct));
}

// An empty list applies everywhere.
bool applies_to(const std::string& ids_json, std::int64_t workspace) {
    // With "[3,5]", workspace 5 matches and 7 does not; "[]" matches both.
    auto ids = json::parse(ids_json);
    if (!ids.is_array() || ids.as_array().empty()) return true;
    for (const auto& id : ids.as_array())
        if (id.is_int64() && id.get_int64() == workspace) return true;
    return false;
}

bool group_holds(Db& db, std::int64_t group_id, const std::string& right, std::optional<std::int64_t> workspace) {
    auto st = db.query(
        "SELECT r.workspace_ids, g.workspace_ids FROM group_rights r JOIN groups g ON g.id=r.group_id "
        "WHERE r.group_id=? AND r.right_name=?",
        group_id, right);
    if (!st.step()) return false;
    // Both lists have to admit the workspace: the one on the right and the one on the group.
    // Without a workspace neither is read.
    return !workspace || (applies_to(st.text(0), *workspace) && applies_to(st.text(1), *workspace));
}

}  // namespace

std::set<std::int64_t> enclosing_groups(Db& db, std::int64_t group_id) { return with_enclosing(db, {group_id}); }

bool is_administrator(Db& db, std::int64_t user_id) {
    // An unknown user yields no row and counts as 0. A set flag spares the walk through the
    // groups.
    if (db.scalar("SELECT is_admin FROM users WHERE id=?", user_id).value_or(0) != 0) return true;
    for (auto group : groups_of_user(db, user_id))
        if (group_holds(db, group, "admin", std::nullopt)) return true;
    return false;
}

bool holds_right(const Ctx& ctx, const std::string& right, std::optional<std::int64_t> workspace) {
    // The dispatcher sets admin from the signed-in identity, not from the actor, so an
    // administrator acting for someone else passes whatever groups that person is in.
    if (ctx.unchecked || ctx.admin) return true;
    if (!ctx.actor) return false;
    for (auto group : groups_of_user(ctx.db, *ctx.actor))
        if (group_holds(ctx.db, group, right, workspace)) return true;
    return false;
}

// If group 1 holds user 7 and group 2, and group 2 holds users 7 and 8 and group 1 again, the
// result is {7, 8}: the set drops the second 7, and group 1 is already in seen.
std::set<std::int64_t> group_users(Db& db, std::int64_t group_id) {
    std::set<std::int64_t> users, seen{group_id};
    std::vector<std::int64_t> todo{group_id};
    while (!todo.empty()) {
        auto g = todo.back();
        todo.pop_back();
        std::vector<std::pair<std::string, std::int64_t>> members;
        {
            auto st = db.query("SELECT member_type, member_id FROM group_members WHERE group_id=?", g);
            while (st.step()) members.emplace_back(st.text(0), st.i64(1));
        }
        for (auto& [type, id] : members) {
            if (type == "user")
                users.insert(id);
            else if (seen.insert(id).second)
                todo.push_back(id);
        }
    }
    return users;
}

}  // namespace vb
