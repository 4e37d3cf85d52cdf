// message.search: words (full text), filters, or both, over the messages the
// caller may see.
#include "model.hpp"
#include "params.hpp"

#include <map>

namespace vb {

namespace {

// The parameter text of message.search spells this cap out as "1 to 500", so the two have to
// change together.
constexpr std::int64_t kMaxLimit = 500;

// Turns free text into an FTS5 query: every word must match, as a prefix.
std::string fts_query(const std::string& text) {
    std::string out, word;
    // Closes the word collected so far as a quoted FTS5 string with a star, the prefix form. The
    // quotes keep words such as AND, OR or NEAR from being read as operators. An empty word adds
    // nothing, so a run of separators leaves no empty term.
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += ' ';
        out += '"' + word + "\"*";
        word.clear();
    };
    // Reading the bytes as unsigned keeps the argument of isalnum in range and makes the 0x80 test
    // work where char is signed. Bytes from 0x80 up belong to words, so a UTF-8 letter is not
    // split. The text foo-bar b becomes "foo"* "bar"* "b"*.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80 || c == '_')
            word += static_cast<char>(c);
        else
            flush();
    }
    // The last word has no separator after it, so it is closed here. Text without any word byte,
    // such as "!?", gives an empty string, which message_search takes as no words.
    flush();
    return out;
}

// Writes the ids as one JSON array, for example [3,7], so that a single bound parameter can carry
// a list of any length into json_each.
std::string json_ids(const std::vector<std::int64_t>& ids) {
    json::array a;
    for (auto id : ids) a.push_back(id);
    return json::serialize(a);
}

// The channels a search looks in: those named (channel_id, channel_ids), else
// those of the workspace, else all; each only when the caller may see it.
std::map<std::int64_t, std::string> searched_channels(Ctx& ctx) {
    // channel_ids and channel_id add up; an id given in both is looked up twice but lands once in
    // the map.
    auto named = ctx.id_list("channel_ids");
    if (auto one = ctx.opt_id("channel_id")) named.push_back(*one);
    auto ws = ctx.opt_id("workspace_id");
    std::vector<std::int64_t> ids;
    if (!named.empty()) {
        ids = named;
    } else {
        // Without workspace_id the parameter is NULL, which switches the condition off and makes
        // every channel a candidate.
        auto st = ctx.db.query("SELECT id FROM channels WHERE ?1 IS NULL OR workspace_id=?1 ORDER BY id", ws);
        while (st.step()) ids.push_back(st.i64(0));
    }
    std::map<std::int64_t, std::string> out;
    for (auto id : ids) {
        auto ch = find_channel(ctx.db, id);
        // Unknown channels, channels of another workspace and channels hidden from the caller drop
        // out without an error. The workspace is tested again because named ids did not pass
        // through the SQL above.
        if (!ch || (ws && ch->workspace_id != *ws) || !can_view(ctx, *ch)) continue;
        out[ch->id] = ch->name;
    }
    return out;
}

// One SQL statement picks and orders the ids, then message_json builds each hit. What the caller
// may see is decided by the channel list alone: the statement has no other condition on who is
// asking.
json::value message_search(Ctx& ctx) {
    auto words = fts_query(ctx.opt_str("query").value_or(""));
    auto limit = limit_param(ctx, 20, kMaxLimit);
    auto from = ctx.id_list("from_user_ids");
    bool has_file = ctx.flag("has_file", false), has_link = ctx.flag("has_link", false);
    bool pinned = ctx.flag("is_pinned", false);
    auto created_before = time_param(ctx, "created_before");
    auto created_from = time_param(ctx, "created_from");
    auto before_id = ctx.opt_id("before_id");
    // rank exists only for a full-text match, so without words the default is newest and relevance
    // is refused.
    auto sort = ctx.opt_str("sort").value_or(words.empty() ? "newest" : "relevance");
    if (sort != "newest" && sort != "relevance") invalid_param("sort", "must be newest or relevance");
    if (sort == "relevance" && words.empty()) invalid_param("sort", "relevance needs a word to search for");
    // The cut m.id<?9 fits only an order by id. In rank order older and newer ids are mixed, so
    // cutting by id would lose hits.
    if (before_id && sort != "newest") invalid_param("before_id", "pages only newest-first results (sort newest)");
    // workspace_id does not count as a filter: given alone, without words, it yields an empty
    // array.
    bool filtered = !from.empty() || has_file || has_link || pinned || created_before || created_from ||
                    ctx.has("channel_id") || !ctx.id_list("channel_ids").empty();
    json::array out;
    if (words.empty() && !filtered) return out;
    auto channels = searched_channels(ctx);
    if (channels.empty()) return out;
    std::vector<std::int64_t> channel_ids;
    for (const auto& [id, name] : channels) channel_ids.push_back(id);

    // Both forms use ?1, so the numbered parameters bind alike. Without words it is bound as NULL
    // and the condition holds for every row; with words the matching rowid is the message id.
    std::string sql = words.empty() ? "SELECT m.id FROM messages m WHERE ?1 IS NULL"
                                    : "SELECT m.id FROM messages_fts JOIN messages m ON m.id=messages_fts.rowid "
                                      "WHERE messages_fts MATCH ?1";
    // Each condition switches itself off: NULL for authors and times, 0 for the flags. The time
    // range includes created_from and excludes created_before, so two adjoining ranges share no
    // message.
    sql +=
        " AND m.channel_id IN (SELECT value FROM json_each(?2))"
        " AND (?3 IS NULL OR m.user_id IN (SELECT value FROM json_each(?3)))"
        " AND (?4=0 OR EXISTS (SELECT 1 FROM attachments a WHERE a.message_id=m.id))"
        " AND (?5=0 OR m.content LIKE '%http://%' OR m.content LIKE '%https://%')"
        " AND (?6=0 OR m.pinned=1)"
        " AND (?7 IS NULL OR m.created_at<?7) AND (?8 IS NULL OR m.created_at>=?8)"
        " AND m.id<?9";
    // FTS5 gives better matches a lower rank, so ascending order puts the best first; among equals
    // the newer message leads.
    sql += sort == "newest" ? " ORDER BY m.id DESC" : " ORDER BY rank, m.id DESC";
    sql += " LIMIT ?10";
    std::vector<std::int64_t> ids;
    {
        std::optional<std::string> match = words.empty() ? std::nullopt : std::optional<std::string>(words);
        std::optional<std::string> authors = from.empty() ? std::nullopt : std::optional<std::string>(json_ids(from));
        // The arguments follow the order ?1 to ?10. Without before_id the bound is INT64_MAX,
        // which cuts off nothing in practice. After a page ending in ids 90, 85, 80 the caller
        // sends before_id 80.
        auto st = ctx.db.query(sql, match, json_ids(channel_ids), authors, has_file, has_link, pinned, created_before,
                               created_from, before_id.value_or(INT64_MAX), limit);
        while (st.step()) ids.push_back(st.i64(0));
    }
    for (auto id : ids) {
        auto mj = message_json(ctx.db, id);
        // The statement returns messages of these channels only, so the lookup finds an existing
        // name and inserts nothing.
        mj["channel_name"] = channels[mj.at("channel_id").as_int64()];
        out.push_back(std::move(mj));
    }
    return out;
}

}  // namespace

void register_search_methods(Registry& r) {
    r.add({"message.search",
           "Searches the messages the caller may see (thread replies included) by words (every word as a prefix), by "
           "filters, or both. With words the best matches come first; without (or with sort newest) the newest, and "
           "before_id asks for the next page. Neither words nor a filter: no results.",
           Access::Open,
           "",
           {{"query", PT::Str, false, "words to search for (may be empty when a filter is given)"},
            {"limit", PT::Int, false, "1 to 500, default 20"},
            {"workspace_id", PT::Id, false, "only this workspace"},
            {"channel_id", PT::Id, false, "only this channel (a filter)"},
            {"channel_ids", PT::IdList, false, "only these channels (a filter)"},
            {"from_user_ids", PT::IdList, false, "only messages by these users"},
            {"has_file", PT::Bool, false, "only messages with an attachment"},
            {"has_link", PT::Bool, false, "only messages with an http:// or https:// link"},
            {"is_pinned", PT::Bool, false, "only pinned messages"},
            {"created_before", PT::Str, false, "UTC time or date: only messages created before it"},
            {"created_from", PT::Str, false, "UTC time or date: only messages created at or after it"},
            {"sort", PT::Str, false, "relevance (the default with words) or newest (the default without)"},
            {"before_id", PT::Id, false, "newest first: only messages older than this id (the next page)"}},
           "[{...message, channel_name: str}]",
           message_search});
}

}  // namespace vb
