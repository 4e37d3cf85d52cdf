// document.*: markdown documents of a workspace.
#include "model.hpp"
#include "workspace_items.hpp"

namespace vb {

namespace {

// Builds the JSON for one row. An id without a row ends in not_found, so callers can also use this
// as an existence check. Column 3, the text, is read only when content is true.
json::object document_json(Db& db, std::int64_t id, bool content) {
    auto st = db.query(
        "SELECT id, workspace_id, title, content, created_by, created_at, updated_at FROM documents WHERE id=?", id);
    if (!st.step()) not_found("document " + std::to_string(id));
    json::object o{{"id", st.i64(0)},          {"workspace_id", st.i64(1)},
                   {"title", st.text(2)},      {"created_by", nullable(st.opt_i64(4))},
                   {"created_at", st.text(5)}, {"updated_at", st.text(6)}};
    if (content) o["content"] = st.text(3);
    return o;
}

// The shared list, create, update and delete helpers all receive this one descriptor, so the table
// name and the JSON builder are set in a single place.
const WorkspaceItemTable kDocuments{"documents", "id", document_json};

json::value document_get(Ctx& ctx) { return document_json(ctx.db, ctx.id("id"), ctx.flag("include_content", true)); }

json::value document_create(Ctx& ctx) {
    auto ws = ctx.id("workspace_id");
    // Comes before the title check, so when both are wrong the caller hears about the workspace
    // first.
    require_workspace(ctx.db, ws);
    auto title = ctx.str("title");
    if (title.empty()) invalid_param("title", "must not be empty");
    // Only workspace_id and title are read here; an optional content stays in ctx, which goes
    // along to create_item.
    return create_item(ctx, kDocuments, ws, title);
}

json::value document_delete(Ctx& ctx) {
    auto id = ctx.id("id");
    // Called only for its not_found on an unknown id; the result is dropped, and false leaves out
    // the text.
    document_json(ctx.db, id, false);
    return delete_item(ctx, kDocuments, id);
}

}  // namespace

// Methods that only read are registered as Access::Open, those that change a document as
// Access::User.
void register_document_methods(Registry& r) {
    r.add({"document.list",
           "Documents of a workspace.",
           Access::Open,
           "",
           {{"workspace_id", PT::Id, true, ""}},
           "[document]",
           [](Ctx& c) { return list_items(c, kDocuments); }});
    r.add({"document.get",
           "One document.",
           Access::Open,
           "",
           {{"id", PT::Id, true, ""}, {"include_content", PT::Bool, false, "default true"}},
           "document",
           document_get});
    r.add({"document.create",
           "Creates a document.",
           Access::User,
           "",
           {{"workspace_id", PT::Id, true, ""}, {"title", PT::Str, true, ""}, {"content", PT::Str, false, "markdown"}},
           "document",
           document_create});
    r.add({"document.update",
           "Changes a document.",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}, {"title", PT::Str, false, ""}, {"content", PT::Str, false, ""}},
           "document",
           [](Ctx& c) { return update_item(c, kDocuments); }});
    r.add({"document.delete",
           "Deletes a document.",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}},
           "deleted",
           document_delete});
}

}  // namespace vb
