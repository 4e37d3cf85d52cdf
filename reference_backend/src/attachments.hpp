// Attachment storage rules shared by the attachment.* methods and the
// GET /api/attachment/{id} route.
#pragma once

#include "rpc.hpp"

#include <string>
#include <vector>

namespace vb {

inline constexpr std::size_t kMaxAttachmentBytes = 25u * 1024 * 1024;

// A strong validator for the bytes of attachment `id`.
std::string attachment_etag(std::int64_t id, std::string_view data);

// RFC 6266 Content-Disposition with an ASCII fallback name and a UTF-8 filename*.
std::string content_disposition(const std::string& filename, const std::string& mime);

// May the caller (ctx.actor / ctx.unchecked / ctx.admin) read attachment `id`?
// Throws kNotFound or kForbidden.
void check_attachment_access(Ctx& ctx, std::int64_t id);

struct HttpReply {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// GET /api/attachment/{id} for the given identity header.
HttpReply attachment_http(Db& db, bool dev, const Identity& ident, const std::string& id_text,
                          const std::optional<std::string>& if_none_match);

}  // namespace vb
