// canvas.*: shared whiteboard texts of a workspace.
#include "model.hpp"
#include "workspace_items.hpp"

namespace vb {

namespace {

// The joins are LEFT so that a canvas without a known creator or last editor is still found, with
// null names. The content is added only when asked for, which keeps summaries small.
json::object canvas_json(Db& db, std::int64_t id, bool content) {
    auto st = db.query(
        "SELECT c.id, c.workspace_id, c.title, c.content, c.created_by, c.created_at, c.updated_at, u.name, "
        "c.version, c.updated_by, e.name "
        "FROM canvases c LEFT JOIN users u ON u.id=c.created_by LEFT JOIN users e ON e.id=c.updated_by WHERE c.id=?",
        id);
    if (!st.step()) not_found("canvas " + std::to_string(id));
    json::object o{{"id", st.i64(0)},
                   {"workspace_id", st.i64(1)},
                   {"title", st.text(2)},
                   {"created_by", nullable(st.opt_i64(4))},
                   {"creator_name", nullable(st.opt_text(7))},
                   {"created_at", st.text(5)},
                   {"updated_at", st.text(6)},
                   {"version", st.i64(8)},
                   {"updated_by", nullable(st.opt_i64(9))},
                   {"updated_by_name", nullable(st.opt_text(10))}};
    if (content) o["content"] = st.text(3);
    return o;
}

// Tells the shared item functions which table to use, how to sort it (last changed first, ties by
// higher id) and how to turn a row into JSON.
const WorkspaceItemTable kCanvases{"canvases", "updated_at DESC, id DESC", canvas_json};

// Counted in bytes, so 100 two-byte letters already fill it.
constexpr std::size_t kMaxTitle = 200;

void check_title(const std::string& title) {
    if (title.size() > kMaxTitle) invalid_param("title", "is longer than 200 bytes");
}

json::value canvas_create(Ctx& ctx) {
    auto ws = ctx.id("workspace_id");
    require_workspace(ctx.db, ws);
    auto title = ctx.opt_str("title").value_or("Untitled canvas");
    check_title(title);
    return create_item(ctx, kCanvases, ws, title);
}

// An absent or null version means that the caller names none. Anything else must be an integer of
// at least 1; 0, "3" and 2.5 are refused.
std::optional<std::int64_t> version_param(const Ctx& ctx) {
    auto it = ctx.params.find("version");
    if (it == ctx.params.end() || it->value().is_null()) return std::nullopt;
    if (!it->value().is_int64() || it->value().get_int64() < 1)
        invalid_param("version", "must be a whole number from 1");
    return it->value().get_int64();
}

// An update names the version it edits: one made on an older version would
// overwrite another person's save, so it is refused with the canvas as it
// stands. Without a version (an older client) the update is made as before.
json::value canvas_update(Ctx& ctx) {
    // A title that is too long is refused before the database is touched.
    if (auto title = ctx.opt_str("title")) check_title(*title);
    auto id = ctx.id("id");
    auto current = ctx.db.scalar("SELECT version FROM canvases WHERE id=?", id);
    if (!current) not_found("canvas " + std::to_string(id));
    // Two pages open version 3. The first save makes it 4; the second still names 3 and is
    // refused, with version 4 and its content in the error so that the page can show or merge it.
    // Nothing has been written at this point.
    if (auto edited = version_param(ctx); edited && *edited != *current) {
        throw RpcErrorWithData(kConflict,
                               "conflict: canvas " + std::to_string(id) + " is at version " + std::to_string(*current) +
                                   ", not " + std::to_string(*edited) + ": someone else saved it meanwhile",
                               json::object{{"canvas", canvas_json(ctx.db, id, true)}});
    }
    update_item(ctx, kCanvases);
    // Raised on every update, also one that names no version; otherwise a later save based on the
    // older text would go unnoticed.
    ctx.db.run("UPDATE canvases SET version=version+1, updated_by=? WHERE id=?", ctx.actor, id);
    // Read after both writes, so the answer carries the new version and editor, which the page
    // needs for its next save.
    auto saved = canvas_json(ctx.db, id, true);
    // Everyone of the workspace who may have it open (its members, the
    // members of its channels, the creator) hears of the save; the event
    // leaves the content out (the page asks for it when it needs it).
    std::vector<std::int64_t> to;
    {
        // The inner block closes the query before events are emitted. UNION drops duplicates:
        // someone who is workspace member, channel member and creator is listed once. A canvas
        // without a creator adds no null.
        const auto ws = saved["workspace_id"].as_int64();
        auto st = ctx.db.query(
            "SELECT user_id FROM workspace_members WHERE workspace_id=? "
            "UNION SELECT m.user_id FROM channel_members m JOIN channels c ON c.id=m.channel_id WHERE c.workspace_id=? "
            "UNION SELECT created_by FROM canvases WHERE id=? AND created_by IS NOT NULL ORDER BY 1",
            ws, ws, id);
        while (st.step()) to.push_back(st.i64(0));
    }
    // The editor need not be in any of these groups, but their other open pages should hear of the
    // save as well.
    if (ctx.actor && std::find(to.begin(), to.end(), *ctx.actor) == to.end()) to.push_back(*ctx.actor);
    // A copy, because the caller still gets the content in the returned object.
    json::object summary = saved;
    summary.erase("content");
    ctx.emit(std::move(to), json::object{{"type", "canvas.updated"}, {"canvas", std::move(summary)}});
    return saved;
}

// Removal is for the creator or whoever may act for them; an unknown id is reported before that is
// decided.
json::value canvas_delete(Ctx& ctx) {
    auto id = ctx.id("id");
    auto owner = ctx.db.scalar("SELECT created_by FROM canvases WHERE id=?", id);
    // Asked separately, since created_by may be null and so does not tell reliably whether the
    // canvas exists.
    if (!ctx.db.scalar("SELECT 1 FROM canvases WHERE id=?", id)) not_found("canvas " + std::to_string(id));
    if (!ctx.may_act_for(owner)) forbidden("only the creator may delete a canvas");
    return delete_item(ctx, kCanvases, id);
}

// Builds on canvas_json without content, so an unknown id fails here in the same way, and passes
// on four of its fields.
json::value canvas_preview(Ctx& ctx) {
    auto c = canvas_json(ctx.db, ctx.id("id"), false);
    return json::object{
        {"id", c["id"]}, {"title", c["title"]}, {"creator_name", c["creator_name"]}, {"updated_at", c["updated_at"]}};
}

}  // namespace

// The functions above become callable only through these entries. Handlers run with the access
// level stated here; the creator rule of canvas.delete is enforced in its handler.
void register_canvas_methods(Registry& r) {
    r.add({"canvas.list",
           "Canvases of a workspace.",
           Access::Open,
           "",
           {{"workspace_id", PT::Id, true, ""}},
           "[canvas]",
           [](Ctx& c) { return list_items(c, kCanvases); }});
    // The fourth field names the parameter that carries the acting user, here "created_by"; it is
    // empty where a method has none.
    r.add({"canvas.create",
           "Creates a canvas.",
           Access::User,
           "created_by",
           {{"workspace_id", PT::Id, true, ""},
            {"title", PT::Str, false, "default Untitled canvas"},
            {"content", PT::Str, false, "markdown"},
            {"created_by", PT::Id, false, "acting user"}},
           "canvas",
           canvas_create});
    // Always includes the content and the version, which is what canvas.update expects back.
    r.add({"canvas.get",
           "One canvas with its content.",
           Access::Open,
           "",
           {{"id", PT::Id, true, ""}},
           "canvas",
           [](Ctx& c) -> json::value { return kCanvases.to_json(c.db, c.id("id"), true); }});
    // A client that leaves out the version gives up the conflict check and overwrites whatever is
    // stored.
    r.add({"canvas.update",
           "Changes a canvas's title or content.",
           Access::User,
           "",
           {{"id", PT::Id, true, ""},
            {"title", PT::Str, false, "at most 200 bytes"},
            {"content", PT::Str, false, "markdown"},
            {"version", PT::Int, false,
             "the version edited: an update of an older one is refused with the current canvas"}},
           "canvas",
           canvas_update});
    r.add({"canvas.delete",
           "Deletes a canvas (creator only).",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}},
           "deleted",
           canvas_delete});
    r.add({"canvas.get_preview",
           "Title, creator and age of a canvas.",
           Access::Open,
           "",
           {{"id", PT::Id, true, ""}},
           "{id: id, title: str, creator_name: str?, updated_at: time}",
           canvas_preview});
}

}  // namespace vb
