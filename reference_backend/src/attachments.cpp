/*
 * Decides who may read a stored attachment and builds the HTTP answer for it. attachment_http
 * checks the id text, turns the identity into a Ctx and calls check_attachment_access, which
 * grants by returning and refuses by throwing an RpcError that becomes a status. Only then is the
 * row with the bytes read, and a matching validator ends the exchange with 304 before the data
 * column is fetched.
 */
#include "attachments.hpp"
#include "group_rights.hpp"

#include "model.hpp"

#include <cstdio>

namespace vb {

// Mixes each byte into a 64-bit value by xor and multiplication, with unsigned overflow wrapping.
// The id and the length in hex stand beside it, so id 7 with 255 bytes gives a tag that starts
// with a7- and ends with -ff inside its quotes.
std::string attachment_etag(std::int64_t id, std::string_view data) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "\"a%lld-%016llx-%zx\"", static_cast<long long>(id),
                  static_cast<unsigned long long>(h), data.size());
    return buf;
}

std::string content_disposition(const std::string& filename, const std::string& mime) {
    // Images that browsers render safely are shown inline; everything else
    // (HTML, SVG, scripts, ...) is a download, so it never runs on our origin.
    static const char* kInline[] = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp"};
    bool inline_ok = false;
    for (auto m : kInline)
        if (mime == m) inline_ok = true;
    // Bytes that could end the quoted string, or that are not printable ASCII, become underscores
    // one by one. The name é.png is __.png here and %C3%A9.png in filename*.
    std::string fallback;
    for (unsigned char c : filename) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '%' || c == ';' || c == '/')
            fallback += '_';
        else
            fallback += static_cast<char>(c);
    }
    if (fallback.empty()) fallback = "attachment";
    std::string encoded;
    static const char* kHex = "0123456789ABCDEF";
    for (unsigned char c : filename) {
        if (std::isalnum(c) || c == '!' || c == '#' || c == '$' || c == '&' || c == '+' || c == '-' || c == '.' ||
            c == '^' || c == '_' || c == '`' || c == '|' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    std::string out = inline_ok ? "inline" : "attachment";
    out += "; filename=\"" + fallback + "\"";
    if (!encoded.empty()) out += "; filename*=UTF-8''" + encoded;
    return out;
}

// Grants are tried in order: unchecked or administrator, then uploader, then a view of the channel
// that holds the message. An attachment without a message is therefore readable only through the
// first two. A missing row is reported before any right is looked at.
void check_attachment_access(Ctx& ctx, std::int64_t id) {
    auto st = ctx.db.query("SELECT uploader_id, message_id FROM attachments WHERE id=?", id);
    if (!st.step()) not_found("attachment " + std::to_string(id));
    auto uploader = st.opt_i64(0);
    auto message = st.opt_i64(1);
    st.finish();
    if (ctx.unchecked || ctx.admin) return;
    if (ctx.actor && uploader && *uploader == *ctx.actor) return;
    if (message) {
        auto m = load_message(ctx.db, *message);
        auto ch = load_channel(ctx.db, m.channel_id);
        if (can_view(ctx, ch) && (ctx.actor || ctx.dev)) return;
    }
    // A caller without an identity is told to authenticate; forbidden is kept for known users.
    if (!ctx.actor) throw RpcError(kUnauthenticated, "authentication required");
    forbidden("attachment " + std::to_string(id));
}

namespace {
HttpReply text_reply(unsigned status, const std::string& text) {
    return HttpReply{status, {{"Content-Type", "text/plain; charset=utf-8"}}, text + "\n"};
}
}  // namespace

HttpReply attachment_http(Db& db, bool dev, const Identity& ident, const std::string& id_text,
                          const std::optional<std::string>& if_none_match) {
    // Eighteen digits at most keep std::stoll in range, since the largest int64_t has nineteen.
    // Signs, spaces and empty text are refused here as well.
    if (id_text.empty() || id_text.size() > 18 ||
        !std::all_of(id_text.begin(), id_text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return text_reply(400, "invalid attachment id");
    std::int64_t id = std::stoll(id_text);
    static const json::object kNoParams;
    RuntimeState rt;
    Ctx ctx{db, rt, kNoParams};
    ctx.dev = dev;
    try {
        if (ident.user) {
            ctx.identity = resolve_user(db, *ident.user);
            if (!ctx.identity) return text_reply(401, "unknown user");
            ctx.actor = ctx.identity;
            ctx.admin = is_administrator(db, *ctx.actor);
        } else if (dev) {
            // Only dev mode without an identity skips the access rules; a named user is checked in
            // dev mode too.
            ctx.unchecked = true;
        } else {
            return text_reply(401, "authentication required");
        }
        check_attachment_access(ctx, id);
    } catch (const RpcError& e) {
        if (e.code == kNotFound) return text_reply(404, "attachment not found");
        if (e.code == kUnauthenticated) return text_reply(401, "authentication required");
        return text_reply(403, "forbidden");
    }
    auto st = db.query("SELECT filename, mime_type, etag, data FROM attachments WHERE id=?", id);
    if (!st.step()) return text_reply(404, "attachment not found");
    HttpReply r;
    std::string etag = st.text(2);
    // These headers are set before the validator check so that a 304 carries them too. With
    // no-cache the browser may store the bytes but must ask again before reuse, which repeats the
    // access check.
    r.headers = {{"ETag", etag}, {"Cache-Control", "private, no-cache"}};
    if (if_none_match) {
        // A list of validators, or "*".
        std::string v = *if_none_match;
        if (v.find(etag) != std::string::npos || v == "*") {
            r.status = 304;
            return r;
        }
    }
    r.headers.emplace_back("Content-Type", st.text(1));
    r.headers.emplace_back("Content-Disposition", content_disposition(st.text(0), st.text(1)));
    // Stops browsers from guessing another type, such as HTML, from the bytes of a file declared
    // as an image.
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.body = st.blob(3);
    return r;
}

}  // namespace vb
