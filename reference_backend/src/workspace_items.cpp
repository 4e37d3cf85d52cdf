/*
 * Lists, creates, updates and deletes rows of whichever table a WorkspaceItemTable describes. The
 * table name and sort order are pasted into the SQL, which cannot bind them, while ids and texts
 * are bound as parameters. Answers with an item's data come from the table's own to_json, so each
 * family keeps its own shape.
 */
#include "workspace_items.hpp"

#include "model.hpp"

namespace vb {

namespace {

std::string sql(std::string_view before, std::string_view table, std::string_view after) {
    std::string text(before);
    text += table;
    text += after;
    return text;
}

}  // namespace

json::value list_items(Ctx& ctx, const WorkspaceItemTable& table) {
    auto ws = ctx.id("workspace_id");
    require_workspace(ctx.db, ws);
    std::vector<std::int64_t> ids;
    {
        // The ids are gathered in a scope of their own, so this statement is finished before
        // to_json uses the same database.
        auto st = ctx.db.query(
            sql("SELECT id FROM ", table.table, " WHERE workspace_id=? ORDER BY ") + std::string(table.list_order), ws);
        while (st.step()) ids.push_back(st.i64(0));
    }
    json::array out;
    for (auto id : ids) out.push_back(table.to_json(ctx.db, id, false));
    return out;
}

json::value create_item(Ctx& ctx, const WorkspaceItemTable& table, std::int64_t workspace_id,
                        const std::string& title) {
    auto now = now_iso();
    ctx.db.run(sql("INSERT INTO ", table.table,
                   "(workspace_id, title, content, created_by, created_at, updated_at) VALUES (?,?,?,?,?,?)"),
               workspace_id, title, ctx.opt_str("content").value_or(""), ctx.actor, now, now);
    return table.to_json(ctx.db, ctx.db.last_insert_id(), true);
}

json::value update_item(Ctx& ctx, const WorkspaceItemTable& table) {
    auto id = ctx.id("id");
    // Called just for its kNotFound error: an UPDATE that matches no row would otherwise pass
    // silently.
    table.to_json(ctx.db, id, false);
    if (auto t = ctx.opt_str("title")) ctx.db.run(sql("UPDATE ", table.table, " SET title=? WHERE id=?"), *t, id);
    if (auto c = ctx.opt_str("content")) ctx.db.run(sql("UPDATE ", table.table, " SET content=? WHERE id=?"), *c, id);
    ctx.db.run(sql("UPDATE ", table.table, " SET updated_at=? WHERE id=?"), now_iso(), id);
    return table.to_json(ctx.db, id, true);
}

json::value delete_item(Ctx& ctx, const WorkspaceItemTable& table, std::int64_t id) {
    ctx.db.run(sql("DELETE FROM ", table.table, " WHERE id=?"), id);
    return json::object{{"deleted", true}, {"id", id}};
}

}  // namespace vb
