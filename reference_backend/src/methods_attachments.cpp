// attachment.*: files uploaded for messages, kept in the database.
#include "attachments.hpp"
#include "base64.hpp"
#include "model.hpp"

namespace vb {

namespace {

// Reads one row without its bytes, so callers that only want the description do not load the file.
// Throws when the id is unknown.
json::object attachment_meta(Db& db, std::int64_t id) {
    auto st = db.query(
        "SELECT id, filename, mime_type, size_bytes, uploader_id, workspace_id, message_id, created_at FROM "
        "attachments "
        "WHERE id=?",
        id);
    if (!st.step()) not_found("attachment " + std::to_string(id));
    // The indices follow the SELECT's column order. Uploader, workspace and message may be null; a
    // null message_id marks a file that no message has taken yet.
    return json::object{{"id", st.i64(0)},
                        {"filename", st.text(1)},
                        {"mime_type", st.text(2)},
                        {"size_bytes", st.i64(3)},
                        {"uploader_id", nullable(st.opt_i64(4))},
                        {"workspace_id", nullable(st.opt_i64(5))},
                        {"message_id", nullable(st.opt_i64(6))},
                        {"created_at", st.text(7)}};
}

// Checks all parameters before the first write, stores the file, and answers with the row as read
// back from the database.
json::value attachment_upload(Ctx& ctx) {
    auto filename = ctx.str("filename");
    if (filename.empty() || filename.size() > 255) invalid_param("filename", "must be 1 to 255 bytes");
    auto mime = ctx.opt_str("mime_type").value_or("application/octet-stream");
    // CR and LF are refused, which keeps the stored type on a single line.
    if (mime.empty() || mime.size() > 127 || mime.find_first_of("\r\n") != std::string::npos)
        invalid_param("mime_type", "must be a media type");
    const auto& raw = ctx.params.at("data").get_string();
    // A cheap check on the text before it is decoded. Base64 writes 3 bytes as 4 characters; for
    // 26214400 bytes the bound is 8738133 * 4 + 8 = 34952540, and the padded text needs 34952536.
    if (raw.size() > kMaxAttachmentBytes / 3 * 4 + 8) invalid_param("data", "exceeds 25 MiB");
    auto data = base64_decode(std::string_view(raw.data(), raw.size()));
    if (!data) invalid_param("data", "must be base64");
    // The bound above is slightly generous: 34952540 characters can decode to 26214405 bytes, so
    // the real size is checked too.
    if (data->size() > kMaxAttachmentBytes) invalid_param("data", "exceeds 25 MiB");
    auto ws = ctx.opt_id("workspace_id");
    if (ws) require_workspace(ctx.db, *ws);
    // The etag starts empty because it is computed from the row's id, which exists only after the
    // insert; the UPDATE below fills it in.
    ctx.db.run(
        "INSERT INTO attachments(filename, mime_type, size_bytes, etag, data, uploader_id, workspace_id, created_at) "
        "VALUES (?,?,?,'',?,?,?,?)",
        filename, mime, static_cast<std::int64_t>(data->size()), Blob{*data}, ctx.actor, ws, now_iso());
    auto id = ctx.db.last_insert_id();
    ctx.db.run("UPDATE attachments SET etag=? WHERE id=?", attachment_etag(id, *data), id);
    return attachment_meta(ctx.db, id);
}

// Access is checked before anything is read; the bytes are fetched in a second query, only on
// request.
json::value attachment_get(Ctx& ctx) {
    auto id = ctx.id("id");
    check_attachment_access(ctx, id);
    auto out = attachment_meta(ctx.db, id);
    if (ctx.flag("include_data", false)) {
        auto st = ctx.db.query("SELECT data FROM attachments WHERE id=?", id);
        // The row is there: attachment_meta has just read it and would have thrown otherwise.
        st.step();
        out["data"] = base64_encode(st.blob(0));
    }
    return out;
}

// A pending file may go at its uploader's wish. Once a message holds it, even the uploader is
// refused, and only an admin or an unchecked call gets through.
json::value attachment_delete(Ctx& ctx) {
    auto id = ctx.id("id");
    auto st = ctx.db.query("SELECT uploader_id, message_id FROM attachments WHERE id=?", id);
    if (!st.step()) not_found("attachment " + std::to_string(id));
    auto uploader = st.opt_i64(0);
    bool sent = !st.is_null(1);
    // Both values have been taken out, so the read is closed before the same row is deleted.
    st.finish();
    if (!ctx.may_act_for(uploader)) forbidden("only the uploader may delete an attachment");
    if (sent && !ctx.unchecked && !ctx.admin) forbidden("the attachment belongs to a sent message");
    ctx.db.run("DELETE FROM attachments WHERE id=?", id);
    return json::object{{"deleted", true}, {"id", id}};
}

}  // namespace

void register_attachment_methods(Registry& r) {
    r.add({"attachment.upload",
           "Stores a file (base64, at most 25 MiB) until a message takes it.",
           Access::User,
           "",
           {{"filename", PT::Str, true, ""},
            {"data", PT::Str, true, "base64 of the bytes"},
            {"mime_type", PT::Str, false, "default application/octet-stream"},
            {"workspace_id", PT::Id, false, ""}},
           "attachment",
           attachment_upload});
    // Open to callers without a user, so the decision lies with check_attachment_access in the
    // handler.
    r.add({"attachment.get",
           "An attachment's metadata and, with include_data, its bytes as base64.",
           Access::Open,
           "",
           {{"id", PT::Id, true, ""}, {"include_data", PT::Bool, false, ""}},
           "{...attachment, data?: str}",
           attachment_get});
    r.add({"attachment.delete",
           "Deletes a pending attachment (uploader only).",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}},
           "deleted",
           attachment_delete});
}

}  // namespace vb
