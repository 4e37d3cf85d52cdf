// huddle.*: a channel's audio room, its anchor message and its participants.
// The media itself is the huddle module's business; the backend
// keeps who is in which room and announces the changes.
#include "model.hpp"

namespace vb {

namespace {

// Builds the JSON of a room with its present participants, or stops with not_found. The id is
// given both as id and as room_id. ended_at is null as long as the huddle runs.
json::object room_json(Db& db, std::int64_t id) {
    json::object o;
    {
        auto st = db.query(
            "SELECT id, channel_id, thread_message_id, started_by, started_at, ended_at FROM huddles WHERE id=?", id);
        if (!st.step()) not_found("huddle " + std::to_string(id));
        o = json::object{{"id", st.i64(0)},
                         {"room_id", st.i64(0)},
                         {"channel_id", st.i64(1)},
                         {"thread_message_id", st.opt_i64(2) ? json::value(*st.opt_i64(2)) : json::value(nullptr)},
                         {"started_by", st.opt_i64(3) ? json::value(*st.opt_i64(3)) : json::value(nullptr)},
                         {"started_at", st.text(4)},
                         {"ended_at", st.opt_text(5) ? json::value(*st.opt_text(5)) : json::value(nullptr)}};
    }
    json::array participants;
    // Ordered by joining time, with the user id deciding ties so that the order stays stable. The
    // inner join leaves out rows whose user no longer exists.
    auto st = db.query(
        "SELECT p.user_id, u.name, p.joined_at FROM huddle_participants p JOIN users u ON u.id=p.user_id "
        "WHERE p.huddle_id=? ORDER BY p.joined_at, p.user_id",
        id);
    while (st.step())
        participants.push_back(json::object{{"user_id", st.i64(0)}, {"user_name", st.text(1)}, {"joined_at", st.text(2)}});
    // The size must be read before the next line moves the array away.
    o["participant_count"] = participants.size();
    o["participants"] = std::move(participants);
    return o;
}

// A room is active while ended_at is NULL. Gives the newest such room, or an empty optional when
// the channel has none; the callers decide what that means.
std::optional<std::int64_t> active_room(Db& db, std::int64_t channel_id) {
    return db.scalar("SELECT id FROM huddles WHERE channel_id=? AND ended_at IS NULL ORDER BY id DESC LIMIT 1", channel_id);
}

// Joins the running huddle, or starts one when the channel has none. The caller must be able to
// view the channel in both cases.
json::value huddle_join(Ctx& ctx) {
    auto user = ctx.require_actor();
    auto ch = require_view(ctx, ctx.id("channel_id"));
    auto room = active_room(ctx.db, ch.id);
    if (!room) {
        auto now = now_iso();
        // The anchor message goes in first because the huddles row stores its id. Each
        // last_insert_id is read right after its own insert, as the next insert would replace it.
        // Message and huddle share one timestamp.
        ctx.db.run("INSERT INTO messages(channel_id, user_id, content, kind, created_at) VALUES (?,?,?,?,?)", ch.id, user,
                   "Huddle started", "huddle_start", now);
        auto anchor = ctx.db.last_insert_id();
        ctx.db.run("INSERT INTO huddles(channel_id, thread_message_id, started_by, started_at) VALUES (?,?,?,?)", ch.id,
                   anchor, user, now);
        room = ctx.db.last_insert_id();
        ctx.emit(channel_member_ids(ctx.db, ch.id),
                 json::object{{"type", "message.created"}, {"message", message_json(ctx.db, anchor)}});
    }
    // OR IGNORE is meant for someone who is already in the room: a row that collides on a unique
    // key is dropped, and the first joined_at stays.
    ctx.db.run("INSERT OR IGNORE INTO huddle_participants(huddle_id, user_id, joined_at) VALUES (?,?,?)", *room, user,
               now_iso());
    // Read after the insert, so the event and the reply both include the new participant. The same
    // event type announces a start and a join.
    auto rj = room_json(ctx.db, *room);
    ctx.emit(channel_member_ids(ctx.db, ch.id), json::object{{"type", "huddle.started_or_joined"}, {"room", rj}});
    return rj;
}

// The room comes from room_id, or else from the active huddle of channel_id; when both are given,
// room_id wins.
json::value huddle_leave(Ctx& ctx) {
    auto user = ctx.require_actor();
    std::optional<std::int64_t> room = ctx.opt_id("room_id");
    if (!room) {
        if (!ctx.has("channel_id")) invalid_param("room_id", "or 'channel_id' is required");
        room = active_room(ctx.db, ctx.id("channel_id"));
        if (!room) not_found("active huddle in channel " + std::to_string(ctx.id("channel_id")));
    }
    // Stops on an unknown room and supplies the channel whose members are to be told.
    auto rj = room_json(ctx.db, *room);
    auto channel = rj["channel_id"].as_int64();
    // No deleted row means the user was not in the room. Stopping here keeps such a call from
    // announcing a departure or ending the huddle.
    if (ctx.db.run("DELETE FROM huddle_participants WHERE huddle_id=? AND user_id=?", *room, user) == 0)
        not_found("participant " + std::to_string(user) + " of huddle " + std::to_string(*room));
    auto members = channel_member_ids(ctx.db, channel);
    ctx.emit(members, json::object{{"type", "huddle.participant_left"}, {"room_id", *room}, {"user_id", user}});
    // Ends the huddle when nobody is left. With users 3 and 8 in the room, the leaving of 3 sends
    // just participant_left; when 8 leaves too, ended_at is set, the anchor message is rewritten
    // in place, and message.updated and huddle.ended follow.
    if (!ctx.db.scalar("SELECT 1 FROM huddle_participants WHERE huddle_id=? LIMIT 1", *room)) {
        ctx.db.run("UPDATE huddles SET ended_at=? WHERE id=?", now_iso(), *room);
        if (auto anchor = ctx.db.scalar("SELECT thread_message_id FROM huddles WHERE id=?", *room)) {
            ctx.db.run("UPDATE messages SET kind='huddle_ended', content='Huddle ended' WHERE id=?", *anchor);
            ctx.emit(members, json::object{{"type", "message.updated"}, {"message", message_json(ctx.db, *anchor)}});
        }
        ctx.emit(members, json::object{{"type", "huddle.ended"}, {"room_id", *room}});
    }
    // Read again because rj still shows the room as it was before the user left.
    return room_json(ctx.db, *room);
}

// Returns an array of at most one room, since active_room picks a single one; without an active
// huddle it is empty.
json::value huddle_list(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("channel_id"));
    json::array out;
    if (auto room = active_room(ctx.db, ch.id)) out.push_back(room_json(ctx.db, *room));
    return out;
}

}  // namespace

// Join and leave name user_id as the acting user, while the list has no such parameter and is
// Open.
void register_huddle_methods(Registry& r) {
    r.add({"huddle.join", "Starts the channel's huddle (with its anchor message) or joins it.", Access::User, "user_id",
           {{"channel_id", PT::Id, true, ""}, {"user_id", PT::Id, false, "acting user"}}, "huddle", huddle_join});
    r.add({"huddle.leave", "Leaves a huddle; the last to leave ends it.", Access::User, "user_id",
           {{"room_id", PT::Id, false, ""}, {"channel_id", PT::Id, false, "instead of room_id"}, {"user_id", PT::Id, false, "acting user"}},
           "huddle", huddle_leave});
    r.add({"huddle.list", "Active huddles of a channel.", Access::Open, "", {{"channel_id", PT::Id, true, ""}},
           "[huddle]", huddle_list});
}

}  // namespace vb
