// message.*, thread.*, read.*, mention.* and typing.relay.
#include "group_rights.hpp"
#include "model.hpp"
#include "params.hpp"

#include <algorithm>

namespace vb {

namespace {

// Limits in bytes, not characters, since they are compared with std::string::size(). The error
// texts in message_send and message_update spell the numbers out, so change both together.
constexpr std::size_t kMaxContent = 200000;
constexpr std::size_t kMaxClientKey = 100;
// Upper bound handed to limit_param by message_list and mention_list; the description of
// message.list repeats it as text.
constexpr std::int64_t kMaxLimit = 500;

// Bytes from 0x80 up count as word characters, so a UTF-8 name is not cut in the middle. The
// parameter is unsigned because std::isalnum is undefined for negative values other than EOF.
bool word_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80; }

// The members of a channel that "@channel", "@everyone" or "@here" names
// (here: those online now); nothing for any other word.
std::optional<std::vector<std::int64_t>> broadcast_members(Db& db, std::int64_t channel_id, const std::string& word) {
    std::string lower;
    for (unsigned char c : word) lower.push_back(static_cast<char>(std::tolower(c)));
    if (lower != "channel" && lower != "everyone" && lower != "here") return std::nullopt;
    auto members = channel_member_ids(db, channel_id);
    if (lower != "here") return members;
    // With nobody online the result is an empty list, not nullopt: the word still counts as
    // recognised, and mentioned_users does not go on to look for a user or group called "here".
    std::vector<std::int64_t> online;
    for (auto uid : members)
        if (db.scalar("SELECT 1 FROM users WHERE id=? AND status='online'", uid)) online.push_back(uid);
    return online;
}

// Users a text mentions in a channel, each once: "@channel" and "@everyone"
// name every member, "@here" the members online now, "@name" a user by name
// or alias, else a group by name (its users who are members of the channel).
std::vector<std::int64_t> mentioned_users(Db& db, std::int64_t channel_id, const std::string& text) {
    std::vector<std::int64_t> out;
    // Keeps the order of first mention and drops repeats, for example when "@channel" follows the
    // name of one of its members.
    auto add = [&out](std::int64_t id) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '@') continue;
        if (i > 0 && word_char(static_cast<unsigned char>(text[i - 1]))) continue;  // an e-mail address
        std::size_t j = i + 1;
        while (j < text.size() && word_char(static_cast<unsigned char>(text[j]))) ++j;
        // Dots and hyphens may occur inside a name but are trimmed from its end as punctuation. In
        // "hi @bob." the '@' is at 3 and j stops at 8, giving "bob.", which becomes "bob".
        std::string name = text.substr(i + 1, j - i - 1);
        while (!name.empty() && (name.back() == '.' || name.back() == '-')) name.pop_back();
        if (name.empty()) continue;
        // Continue after the whole word: the loop's ++i then lands on j, the first character not
        // yet examined.
        i = j - 1;
        // The order of the branches sets the precedence: a broadcast word hides a user of that
        // name, and a user hides a group of that name.
        if (auto everyone = broadcast_members(db, channel_id, name)) {
            for (auto uid : *everyone) add(uid);
        } else if (auto id = db.scalar("SELECT id FROM users WHERE name=? OR alias=? COLLATE NOCASE", name, name)) {
            // A user named directly is added even when not a member of the channel;
            // create_mentions decides whether that user may be told. Group users, in contrast, are
            // filtered by membership right here.
            add(*id);
        } else if (auto group = db.scalar("SELECT id FROM groups WHERE name=? COLLATE NOCASE", name)) {
            for (auto uid : group_users(db, *group))
                if (is_member(db, channel_id, uid)) add(uid);
        }
    }
    return out;
}

// Recipients are looked up at the moment of the call, so a membership change has to be made first
// if it is to count.
void emit_to_channel(Ctx& ctx, std::int64_t channel_id, json::object ev) {
    ctx.emit(channel_member_ids(ctx.db, channel_id), std::move(ev));
}

// Stores a mention for each user named in the text and tells that user alone. It runs after a send
// and after an edit. The sender is skipped, and so is anyone who could not see the message.
void create_mentions(Ctx& ctx, const ChannelRow& ch, std::int64_t message_id, std::int64_t sender,
                     const std::string& content) {
    for (auto uid : mentioned_users(ctx.db, ch.id, content)) {
        if (uid == sender) continue;
        // Non-members can be mentioned in an open channel, but not in a private one or in either
        // kind of direct message.
        bool sees = is_member(ctx.db, ch.id, uid) || (!ch.is_private && ch.kind != "dm" && ch.kind != "group_dm");
        if (!sees) continue;
        // One mention per user and message: editing a text that already named someone does not
        // notify them again, while a name added by the edit does. Mentions whose name was edited
        // out are not removed here.
        if (ctx.db.scalar("SELECT 1 FROM mentions WHERE message_id=? AND user_id=?", message_id, uid)) continue;
        ctx.db.run("INSERT INTO mentions(user_id, message_id, channel_id, sender_id, created_at) VALUES (?,?,?,?,?)",
                   uid, message_id, ch.id, sender, now_iso());
        auto mj = mention_json(ctx.db, ctx.db.last_insert_id());
        ctx.emit({uid}, json::object{{"type", "mention.created"}, {"mention", std::move(mj)}});
    }
}

// Validates everything first, then writes the message, links the attachments and emits
// message.created before any mention.created. Only a main-feed message moves the author's read
// marker; a thread reply leaves it, since moving it would also mark older main-feed messages as
// read.
json::value message_send(Ctx& ctx) {
    auto author = ctx.require_actor();
    auto ch = require_view(ctx, ctx.id("channel_id"));
    if (ch.archived_at) forbidden("channel " + std::to_string(ch.id) + " is archived");
    auto content = ctx.opt_str("content").value_or("");
    if (content.size() > kMaxContent) invalid_param("content", "is longer than 200000 bytes");
    auto attachment_ids = ctx.id_list("attachment_ids");
    // Text of nothing but spaces, tabs and line breaks counts as empty, and is accepted only along
    // with at least one attachment.
    if (content.find_first_not_of(" \t\r\n") == std::string::npos && attachment_ids.empty())
        invalid_param("content", "must not be empty without attachments");
    auto client_key = ctx.opt_str("client_key");
    if (client_key && (client_key->empty() || client_key->size() > kMaxClientKey))
        invalid_param("client_key", "must be 1 to 100 bytes");
    // A repeat of a send whose answer was lost: the stored message, once,
    // from the channel it names (a key is never an address into another).
    if (client_key) {
        // The lookup is by author and key, so two users may use the same key. It has to come
        // before the attachment checks: a repeated send names attachments that the first one
        // already took and would be refused there.
        auto st =
            ctx.db.query("SELECT id, channel_id FROM messages WHERE user_id=? AND client_key=?", author, *client_key);
        if (st.step()) {
            auto stored = st.i64(0);
            if (st.i64(1) != ch.id) invalid_param("client_key", "names a message of another channel");
            // The id was copied out above, so the statement can be finished before message_json
            // runs its own queries. Returning here emits no event and creates no mention a second
            // time.
            st.finish();
            return message_json(ctx.db, stored);
        }
    }
    auto kind = ctx.opt_str("kind").value_or("message");
    if (kind != "message" && kind != "huddle_start" && kind != "huddle_ended")
        invalid_param("kind", "must be message, huddle_start or huddle_ended");
    std::optional<std::int64_t> thread = ctx.opt_id("thread_id");
    if (thread) {
        auto parent = load_message(ctx.db, *thread);
        if (parent.channel_id != ch.id) invalid_param("thread_id", "names a message of another channel");
        // Threads stay one level deep. If message 12 is a reply in thread 10, a send with
        // thread_id 12 is stored with thread_id 10.
        if (parent.thread_id) thread = parent.thread_id;  // replies to a reply join its thread
    }
    // All attachments are checked before the first write of this method. Each must exist, must not
    // belong to a message yet, and must have been uploaded by the author unless the call is
    // unchecked or comes from an admin.
    for (auto aid : attachment_ids) {
        auto st = ctx.db.query("SELECT uploader_id, message_id FROM attachments WHERE id=?", aid);
        if (!st.step()) not_found("attachment " + std::to_string(aid));
        if (!st.is_null(1)) invalid_param("attachment_ids", "names an attachment already sent");
        // Copied out before finish() ends the statement. An attachment without an uploader
        // compares unequal to any author, so it too is refused to ordinary callers.
        auto up = st.opt_i64(0);
        st.finish();
        if (!ctx.unchecked && !ctx.admin && up != author)
            forbidden("attachment " + std::to_string(aid) + " is not yours");
    }
    // Someone who may view the channel without being a member becomes one by posting. This comes
    // before the message is announced, so that the author is among the recipients of
    // message.created and has a membership row for the read marker.
    if (!is_member(ctx.db, ch.id, author) && add_member(ctx.db, ch.id, author, "member"))
        ctx.emit({author}, json::object{{"type", "channel.added"}, {"channel", channel_json(ctx.db, ch.id)}});
    ctx.db.run(
        "INSERT INTO messages(channel_id, user_id, content, thread_id, kind, created_at, client_key) "
        "VALUES (?,?,?,?,?,?,?)",
        ch.id, author, content, thread, kind, now_iso(), client_key);
    auto id = ctx.db.last_insert_id();
    // Linking has to wait for the new message id; from then on the check above rejects these
    // attachments for any other message.
    for (auto aid : attachment_ids) ctx.db.run("UPDATE attachments SET message_id=? WHERE id=?", id, aid);
    // The sender has read what they wrote.
    if (!thread)
        ctx.db.run("UPDATE channel_members SET last_read_msg=? WHERE channel_id=? AND user_id=?", id, ch.id, author);
    // Built once, after the attachments are linked, and used for both the event and the answer.
    auto mj = message_json(ctx.db, id);
    emit_to_channel(ctx, ch.id, json::object{{"type", "message.created"}, {"message", mj}});
    create_mentions(ctx, ch, id, author, content);
    return mj;
}

// The message is loaded first because only its row tells which channel the caller must be able to
// view.
json::value message_get(Ctx& ctx) {
    auto m = load_message(ctx.db, ctx.id("id"));
    require_view(ctx, m.channel_id);
    return message_json(ctx.db, m.id);
}

// Pages of a channel's feed by id. Ids grow with time, so a page is a range
// of the channel's index (the main feed has an index of its own): no page
// reads more rows than it returns.
struct FeedPager {
    // Held by reference: the pager must not outlive the Db it was made with.
    Db& db;
    std::int64_t channel_id;
    bool replies;  // thread replies too, not only the main feed

    // The numbered parameter keeps the channel id at ?1 whichever condition is chosen, so the
    // callers can bind their own values from ?2 on.
    std::string where() const { return replies ? "channel_id=?1" : "channel_id=?1 AND thread_id IS NULL"; }

    // The newest `limit` before `before`, oldest first.
    std::vector<std::int64_t> older(std::int64_t before, std::int64_t limit) const {
        // Descending order makes the limit pick the ids closest to `before`; the reversal then
        // restores reading order. With ids 1 to 10, before 8 and limit 3, the query yields 7, 6, 5
        // and the page is 5, 6, 7.
        std::vector<std::int64_t> ids;
        auto st = db.query("SELECT id FROM messages WHERE " + where() + " AND id<?2 ORDER BY id DESC LIMIT ?3",
                           channel_id, before, limit);
        while (st.step()) ids.push_back(st.i64(0));
        std::reverse(ids.begin(), ids.end());
        return ids;
    }
    // The oldest `limit` after `after`, oldest first.
    std::vector<std::int64_t> newer(std::int64_t after, std::int64_t limit) const {
        std::vector<std::int64_t> ids;
        auto st = db.query("SELECT id FROM messages WHERE " + where() + " AND id>?2 ORDER BY id LIMIT ?3", channel_id,
                           after, limit);
        while (st.step()) ids.push_back(st.i64(0));
        return ids;
    }
    // Half the page before `anchor` (limit / 2), the rest from it on. The
    // anchor need not exist: a deleted message still marks its place.
    std::vector<std::int64_t> around(std::int64_t anchor, std::int64_t limit) const {
        auto ids = older(anchor, limit / 2);
        // newer() excludes its bound, so anchor - 1 brings the anchor itself into the page. For
        // anchor 20 and limit 5, two messages come from before 20 and three from 20 on. With limit
        // 1 the first half is empty and the page starts at the anchor.
        auto rest = newer(anchor - 1, limit - limit / 2);
        ids.insert(ids.end(), rest.begin(), rest.end());
        return ids;
    }
    // The first message created at or after `time` (the feed's own when
    // replies are left out); nothing when all are older.
    std::optional<std::int64_t> first_at(const std::string& time) const {
        // The earliest time wins, and the smaller id among messages of the same time. The result
        // serves as the anchor for around().
        return db.scalar(
            "SELECT id FROM messages WHERE " + where() + " AND created_at>=?2 ORDER BY created_at, id LIMIT 1",
            channel_id, time);
    }
};

// Turns at most one anchor into a page of the channel's feed; every branch returns its messages
// oldest first.
json::value message_list(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("channel_id"));
    auto limit = limit_param(ctx, 50, kMaxLimit);
    FeedPager pager{ctx.db, ch.id, ctx.flag("include_replies", false)};
    auto after = ctx.opt_id("after_id");
    auto since = ctx.opt_id("since_id");
    auto before = ctx.opt_id("before_id");
    auto around = ctx.opt_id("around_id");
    auto around_time = time_param(ctx, "around_time");
    // Each !! turns an optional into 0 or 1, so the sum is the number of anchors given: before_id
    // together with around_time makes 2 and is refused.
    int anchors = !!after + !!since + !!before + !!around + !!around_time;
    if (anchors > 1)
        invalid_param("around_id", "takes one of after_id, since_id, before_id, around_id and around_time");
    // after_id and since_id are two names for the same bound, and the check above guarantees that
    // only one of them is set.
    if (after || since) return messages_json(ctx.db, pager.newer(after ? *after : *since, limit));
    if (around) return messages_json(ctx.db, pager.around(*around, limit));
    if (around_time) {
        auto first = pager.first_at(*around_time);
        // If no message is as late as the requested time, the newest page is returned instead of
        // an empty one.
        return messages_json(ctx.db, first ? pager.around(*first, limit) : pager.older(INT64_MAX, limit));
    }
    // Without before_id the bound is the largest 64-bit integer, which makes "older than" mean the
    // newest page.
    return messages_json(ctx.db, pager.older(before.value_or(INT64_MAX), limit));
}

// The common gate of message_update and message_delete: the message must exist, its channel must
// be visible to the caller, and the caller must be allowed to act for its author. The verb only
// completes the error text.
MessageRow editable(Ctx& ctx, const char* verb) {
    auto m = load_message(ctx.db, ctx.id("id"));
    require_view(ctx, m.channel_id);
    if (!ctx.may_act_for(m.user_id)) forbidden(std::string("only the author may ") + verb + " a message");
    return m;
}

json::value message_update(Ctx& ctx) {
    auto m = editable(ctx, "edit");
    auto content = ctx.str("content");
    if (content.size() > kMaxContent) invalid_param("content", "is longer than 200000 bytes");
    // Stricter than message_send: blank text is refused here even if the message has attachments.
    if (content.find_first_not_of(" \t\r\n") == std::string::npos) invalid_param("content", "must not be empty");
    ctx.db.run("UPDATE messages SET content=?, edited_at=? WHERE id=?", content, now_iso(), m.id);
    auto mj = message_json(ctx.db, m.id);
    emit_to_channel(ctx, m.channel_id, json::object{{"type", "message.updated"}, {"message", mj}});
    // A message without a user has no sender to record, so its edits create no mentions. Otherwise
    // create_mentions adds only people not yet mentioned by this message.
    if (m.user_id) create_mentions(ctx, load_channel(ctx.db, m.channel_id), m.id, *m.user_id, content);
    return mj;
}

json::value message_delete(Ctx& ctx) {
    auto m = editable(ctx, "delete");
    // The ids of the replies are collected while their rows can still be found by thread_id,
    // because each one needs its own message.deleted event after the delete.
    std::vector<std::int64_t> gone;
    {
        auto st = ctx.db.query("SELECT id FROM messages WHERE thread_id=? ORDER BY id", m.id);
        while (st.step()) gone.push_back(st.i64(0));
    }
    // The parent goes last, so clients hear of the removed replies before the message they hang
    // on. A message without replies yields just its own event.
    gone.push_back(m.id);
    ctx.db.run("DELETE FROM messages WHERE id=?", m.id);
    for (auto id : gone)
        emit_to_channel(ctx, m.channel_id,
                        json::object{{"type", "message.deleted"}, {"message_id", id}, {"channel_id", m.channel_id}});
    return json::object{{"deleted", true}, {"id", m.id}};
}

// One call both adds and removes, depending on what is stored. The reaction is identified by
// message, user and emoji, so a user can have several different emoji on one message.
json::value toggle_react(Ctx& ctx) {
    auto user = ctx.require_actor();
    auto m = load_message(ctx.db, ctx.id("message_id"));
    require_view(ctx, m.channel_id);
    auto emoji = ctx.str("emoji");
    if (emoji.empty() || emoji.size() > 64) invalid_param("emoji", "must be 1 to 64 bytes");
    std::string action;
    // The delete doubles as the test: a count above 0 means that the reaction existed and is now
    // gone, and 0 means that it has to be inserted. Sending the same emoji twice answers "added",
    // then "removed".
    if (ctx.db.run("DELETE FROM reactions WHERE message_id=? AND user_id=? AND emoji=?", m.id, user, emoji) > 0) {
        action = "removed";
    } else {
        ctx.db.run("INSERT INTO reactions(message_id, user_id, emoji, created_at) VALUES (?,?,?,?)", m.id, user, emoji,
                   now_iso());
        action = "added";
    }
    // Read after the change, so the event and the answer both carry the full new list and clients
    // can replace theirs.
    auto reactions = reactions_json(ctx.db, m.id);
    emit_to_channel(
        ctx, m.channel_id,
        json::object{
            {"type", "message.reacted"}, {"message_id", m.id}, {"channel_id", m.channel_id}, {"reactions", reactions}});
    return json::object{{"action", action}, {"message_id", m.id}, {"emoji", emoji}, {"reactions", reactions}};
}

// Serves both message.pin and message.unpin. Unlike editing, it does not ask for the author: an
// authenticated caller who may view the channel can pin. Setting the state the message already has
// is no error, and the event is sent again.
json::value set_pin(Ctx& ctx, bool pinned) {
    if (!ctx.actor && !ctx.unchecked) throw RpcError(kUnauthenticated, "authentication required");
    auto m = load_message(ctx.db, ctx.id("id"));
    require_view(ctx, m.channel_id);
    ctx.db.run("UPDATE messages SET pinned=? WHERE id=?", pinned, m.id);
    emit_to_channel(
        ctx, m.channel_id,
        json::object{
            {"type", "message.pin_updated"}, {"message_id", m.id}, {"channel_id", m.channel_id}, {"pinned", pinned}});
    return message_json(ctx.db, m.id);
}

// Sorted by message id, not by the time of pinning, and pinned thread replies are included.
json::value list_pinned(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("channel_id"));
    std::vector<std::int64_t> ids;
    {
        auto st = ctx.db.query("SELECT id FROM messages WHERE channel_id=? AND pinned=1 ORDER BY id", ch.id);
        while (st.step()) ids.push_back(st.i64(0));
    }
    return messages_json(ctx.db, ids);
}

// Threads have no table of their own here: grouping the replies by thread_id yields them, so a
// message without replies does not appear. The parent's id is given as both message_id and id.
json::value thread_list(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("channel_id"));
    json::array out;
    auto st = ctx.db.query(
        "SELECT thread_id, COUNT(*), MAX(created_at) FROM messages WHERE channel_id=? AND thread_id IS NOT NULL "
        "GROUP BY thread_id ORDER BY thread_id",
        ch.id);
    while (st.step())
        out.push_back(json::object{
            {"message_id", st.i64(0)}, {"id", st.i64(0)}, {"reply_count", st.i64(1)}, {"last_reply_at", st.text(2)}});
    return out;
}

// Returns the replies without their parent. As message_send stores replies under the top message,
// asking with the id of a reply finds none.
json::value thread_replies(Ctx& ctx) {
    auto parent = load_message(ctx.db, ctx.id("thread_id"));
    require_view(ctx, parent.channel_id);
    std::vector<std::int64_t> ids;
    {
        auto st = ctx.db.query("SELECT id FROM messages WHERE thread_id=? ORDER BY id", parent.id);
        while (st.step()) ids.push_back(st.i64(0));
    }
    return messages_json(ctx.db, ids);
}

// Membership is required, not just the right to view, because the marker is a column of the
// member's own row.
json::value read_mark(Ctx& ctx) {
    auto user = ctx.require_actor();
    auto ch = load_channel(ctx.db, ctx.id("channel_id"));
    if (!is_member(ctx.db, ch.id, user)) forbidden("not a member of channel " + std::to_string(ch.id));
    auto last = ctx.opt_id("last_read_msg");
    // Without an explicit id the newest message counts as read, thread replies included. In a
    // channel without messages the value falls back to 0.
    if (!last) last = ctx.db.scalar("SELECT MAX(id) FROM messages WHERE channel_id=?", ch.id);
    // MAX lets the marker move forward only: at 40, a late call with 25 leaves it at 40. COALESCE
    // is needed because a marker that was never set is null, and MAX with a null argument would
    // give null.
    ctx.db.run(
        "UPDATE channel_members SET last_read_msg=MAX(COALESCE(last_read_msg, 0), ?) WHERE channel_id=? AND user_id=?",
        last.value_or(0), ch.id, user);
    // Read back because the stored marker may be higher than the id that was sent. The event goes
    // only to the user concerned.
    auto now = ctx.db.scalar("SELECT last_read_msg FROM channel_members WHERE channel_id=? AND user_id=?", ch.id, user);
    ctx.emit({user}, json::object{{"type", "read.updated"},
                                  {"user_id", user},
                                  {"channel_id", ch.id},
                                  {"last_read_msg", now ? json::value(*now) : json::value(nullptr)}});
    return json::object{
        {"channel_id", ch.id}, {"user_id", user}, {"last_read_msg", now ? json::value(*now) : json::value(nullptr)}};
}

// Counts, for each channel the user belongs to in the workspace, the main-feed messages after the
// read marker that others wrote. With the marker at 40, an own message 41, a message 42 by someone
// else and a thread reply 43, the count is 1. Channels with nothing unread are listed with 0.
json::value unread_counts(Ctx& ctx) {
    auto user = ctx.require_actor();
    auto ws = ctx.id("workspace_id");
    require_workspace(ctx.db, ws);
    json::object out;
    // The explicit IS NULL keeps messages without a user in the count; comparing null with <>
    // would drop them. A marker that is null counts as 0, so the whole main feed is unread.
    auto st = ctx.db.query(
        "SELECT c.id, (SELECT COUNT(*) FROM messages m WHERE m.channel_id=c.id AND m.thread_id IS NULL "
        "AND m.id>COALESCE(cm.last_read_msg, 0) AND (m.user_id IS NULL OR m.user_id<>cm.user_id)) "
        "FROM channels c JOIN channel_members cm ON cm.channel_id=c.id WHERE c.workspace_id=? AND cm.user_id=? "
        "ORDER BY c.id",
        ws, user);
    while (st.step()) out[std::to_string(st.i64(0))] = st.i64(1);
    return out;
}

json::value mention_list(Ctx& ctx) {
    auto user = ctx.require_actor();
    bool unread = ctx.flag("unread_only", false);
    auto limit = limit_param(ctx, 100, kMaxLimit);
    std::vector<std::int64_t> ids;
    {
        // The flag is bound as a value: with unread_only false, "?=0" is true for every row and
        // the is_read condition has no effect.
        auto st =
            ctx.db.query("SELECT id FROM mentions WHERE user_id=? AND (?=0 OR is_read=0) ORDER BY id DESC LIMIT ?",
                         user, unread, limit);
        while (st.step()) ids.push_back(st.i64(0));
    }
    json::array out;
    for (auto id : ids) out.push_back(mention_json(ctx.db, id));
    return out;
}

// With mention_id it marks that one mention, otherwise all of the acting user's. The is_read=0
// condition makes the count cover only real changes, so repeating the call answers 0.
json::value mention_mark_read(Ctx& ctx) {
    auto user = ctx.require_actor();
    int n = 0;
    if (auto mid = ctx.opt_id("mention_id")) {
        // The owner is looked up first, which separates an unknown mention from one that the
        // caller may not touch.
        auto owner = ctx.db.scalar("SELECT user_id FROM mentions WHERE id=?", *mid);
        if (!owner) not_found("mention " + std::to_string(*mid));
        if (!ctx.may_act_for(*owner)) forbidden("mention of another user");
        n = ctx.db.run("UPDATE mentions SET is_read=1 WHERE id=? AND is_read=0", *mid);
    } else {
        n = ctx.db.run("UPDATE mentions SET is_read=1 WHERE user_id=? AND is_read=0", user);
    }
    return json::object{{"marked", n}};
}

// Passes a typing notice on without storing anything. The typing user comes from the caller_id
// parameter, which is why the method is registered with Access::Trusted.
json::value typing_relay(Ctx& ctx) {
    auto caller = ctx.id("caller_id");
    auto ch = load_channel(ctx.db, ctx.id("channel_id"));
    auto kind = ctx.str("kind");
    if (kind != "start" && kind != "stop") invalid_param("kind", "must be start or stop");
    require_user(ctx.db, caller, "caller_id");
    // In an open channel a non-member may also send typing notices; private channels and both
    // kinds of direct message require membership.
    bool open = !ch.is_private && ch.kind != "dm" && ch.kind != "group_dm";
    if (!open && !is_member(ctx.db, ch.id, caller)) forbidden("not a member of channel " + std::to_string(ch.id));
    // The typing user is left out, so nobody is told of their own typing.
    std::vector<std::int64_t> others;
    for (auto m : channel_member_ids(ctx.db, ch.id))
        if (m != caller) others.push_back(m);
    if (kind == "start") {
        auto name = ctx.opt_str("user_name").value_or("");
        // An absent or empty user_name is replaced by the name stored for the caller. The stop
        // event carries no name, so the lookup is made only for start.
        if (name.empty()) {
            auto st = ctx.db.query("SELECT name FROM users WHERE id=?", caller);
            if (st.step()) name = st.text(0);
        }
        ctx.emit(
            others,
            json::object{{"type", "typing.start"}, {"channel_id", ch.id}, {"user_id", caller}, {"user_name", name}});
    } else {
        ctx.emit(others, json::object{{"type", "typing.stop"}, {"channel_id", ch.id}, {"user_id", caller}});
    }
    // The number of members addressed, whether or not they are connected.
    return json::object{{"relayed", others.size()}};
}

}  // namespace

// Binds the method names to the handlers above, with their access level, parameters and answer
// shape. Finer rules, such as channel visibility, authorship or limits, are enforced by the
// handlers, so a changed rule needs its text here changed as well.
void register_message_methods(Registry& r) {
    r.add({"message.send",
           "Posts a message (or a thread reply) as the acting user.",
           Access::User,
           "user_id",
           {{"channel_id", PT::Id, true, ""},
            {"user_id", PT::Id, false, "acting user"},
            {"content", PT::Str, false, "markdown text (may be empty with attachments)"},
            {"attachment_ids", PT::IdList, false, "uploaded attachments to attach"},
            {"thread_id", PT::Id, false, "parent message for a thread reply"},
            {"kind", PT::Str, false, "message (default), huddle_start or huddle_ended"},
            {"client_key", PT::Str, false, "the sender's key for this message: a repeat answers with the stored one"}},
           "message",
           message_send});
    r.add({"message.get", "One message.", Access::Open, "", {{"id", PT::Id, true, ""}}, "message", message_get});
    r.add({"message.list",
           "Main-feed messages of a channel, oldest first: the newest `limit`, the newest before `before_id`, the "
           "oldest after `after_id` (or `since_id`), or a page around `around_id` or `around_time`. At most one of "
           "these anchors.",
           Access::Open,
           "",
           {{"channel_id", PT::Id, true, ""},
            {"limit", PT::Int, false, "1 to 500, default 50"},
            {"since_id", PT::Id, false, "only messages after this id (the same as after_id)"},
            {"after_id", PT::Id, false, "the oldest `limit` messages after this id"},
            {"before_id", PT::Id, false, "the newest `limit` messages before this id"},
            {"around_id", PT::Id, false, "limit / 2 messages before this id, the rest from it on (it may be deleted)"},
            {"around_time", PT::Str, false,
             "UTC time or date: a page around the first message created at or after it (the newest page when none is)"},
            {"include_replies", PT::Bool, false, "also list thread replies"}},
           "[message]",
           message_list});
    // The id is declared as IdText and so may also arrive as decimal text, whereas message.delete
    // declares a plain Id.
    r.add({"message.update",
           "Edits a message (author only).",
           Access::User,
           "",
           {{"id", PT::IdText, true, "number or decimal text"}, {"content", PT::Str, true, ""}},
           "message",
           message_update});
    r.add({"message.delete",
           "Deletes a message and its thread (author only).",
           Access::User,
           "",
           {{"id", PT::Id, true, ""}},
           "deleted",
           message_delete});
    r.add({"message.toggle_react",
           "Adds or removes the acting user's reaction.",
           Access::User,
           "user_id",
           {{"message_id", PT::Id, true, ""}, {"user_id", PT::Id, false, "acting user"}, {"emoji", PT::Str, true, ""}},
           "{action: str, message_id: id, emoji: str, reactions: [reaction]}",
           toggle_react});
    // Pin and unpin share set_pin; the lambdas only fix its second argument, since the registry
    // calls a handler with the context alone.
    r.add({"message.pin", "Pins a message.", Access::User, "", {{"id", PT::Id, true, ""}}, "message", [](Ctx& c) {
               return set_pin(c, true);
           }});
    r.add({"message.unpin", "Unpins a message.", Access::User, "", {{"id", PT::Id, true, ""}}, "message", [](Ctx& c) {
               return set_pin(c, false);
           }});
    r.add({"message.list_pinned",
           "Pinned messages of a channel.",
           Access::Open,
           "",
           {{"channel_id", PT::Id, true, ""}},
           "[message]",
           list_pinned});
    r.add({"thread.list",
           "Threads of a channel with their reply counts.",
           Access::Open,
           "",
           {{"channel_id", PT::Id, true, ""}},
           "[thread]",
           thread_list});
    r.add({"thread.replies",
           "Replies of a thread, oldest first.",
           Access::Open,
           "",
           {{"thread_id", PT::Id, true, ""}},
           "[message]",
           thread_replies});
    r.add({"read.mark",
           "Moves the acting user's read marker of a channel forward.",
           Access::User,
           "user_id",
           {{"channel_id", PT::Id, true, ""},
            {"user_id", PT::Id, false, "acting user"},
            {"last_read_msg", PT::Id, false, "newest read message (default: the newest)"}},
           "{channel_id: id, user_id: id, last_read_msg: id?}",
           read_mark});
    r.add({"read.unread_counts",
           "Unread main-feed messages per channel of a workspace.",
           Access::User,
           "user_id",
           {{"workspace_id", PT::Id, true, ""}, {"user_id", PT::Id, false, "acting user"}},
           "{*: int}",
           unread_counts});
    r.add({"mention.list",
           "Mentions of the acting user, newest first.",
           Access::User,
           "user_id",
           {{"user_id", PT::Id, false, "acting user"},
            {"unread_only", PT::Bool, false, ""},
            {"limit", PT::Int, false, "default 100"}},
           "[mention]",
           mention_list});
    // Leaving out mention_id is a valid call with a wider effect: it marks all of the user's
    // mentions.
    r.add({"mention.mark_read",
           "Marks one mention, or all of the user's, as read.",
           Access::User,
           "user_id",
           {{"mention_id", PT::Id, false, ""}, {"user_id", PT::Id, false, "acting user (all mentions)"}},
           "{marked: int}",
           mention_mark_read});
    r.add({"typing.relay",
           "Called by the service: relays a typing notice to the channel's other members.",
           Access::Trusted,
           "caller_id",
           {{"caller_id", PT::Id, true, ""},
            {"channel_id", PT::Id, true, ""},
            {"kind", PT::Str, true, "start or stop"},
            {"user_name", PT::Str, false, ""}},
           "{relayed: int}",
           typing_relay});
}

}  // namespace vb
