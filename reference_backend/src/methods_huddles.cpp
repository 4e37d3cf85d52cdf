// huddle.*: a channel's audio room, its anchor message and its participants.
// The backend keeps who is in which room and announces the changes; with a
// media server configured (HuddleMedia) it also opens the huddle's media
// rooms and admits each participant's browser to them.
#include "huddle_media.hpp"
#include "huddles.hpp"
#include "model.hpp"

#include <spdlog/spdlog.h>

namespace vb {

namespace {

// Builds the JSON of one room, ended or not: the huddle row first, then its participants in order
// of joining, with the user id deciding between equal times. It throws not_found for an unknown
// id, and huddle_leave relies on that as its existence check.
json::object room_json(Db& db, std::int64_t id) {
    json::object o;
    {
        // The inner block ends this statement before the participant query begins.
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
    auto st = db.query(
        "SELECT p.user_id, u.name, p.joined_at FROM huddle_participants p JOIN users u ON u.id=p.user_id "
        "WHERE p.huddle_id=? ORDER BY p.joined_at, p.user_id",
        id);
    while (st.step())
        participants.push_back(
            json::object{{"user_id", st.i64(0)}, {"user_name", st.text(1)}, {"joined_at", st.text(2)}});
    // Take the count before the next line moves the array away; afterwards its size would no
    // longer be reliable.
    o["participant_count"] = participants.size();
    o["participants"] = std::move(participants);
    return o;
}

// A room counts as active as long as its ended_at is null; leave_huddle sets that column when the
// last participant goes. Should several be open, the newest id wins.
std::optional<std::int64_t> active_room(Db& db, std::int64_t channel_id) {
    return db.scalar("SELECT id FROM huddles WHERE channel_id=? AND ended_at IS NULL ORDER BY id DESC LIMIT 1",
                     channel_id);
}

json::value huddle_join(Ctx& ctx) {
    auto user = ctx.require_actor();
    auto ch = require_view(ctx, ctx.id("channel_id"));
    if (!is_member(ctx.db, ch.id, user)) forbidden("only members of the channel may join its huddle");
    auto room = active_room(ctx.db, ch.id);
    if (!room) {
        auto now = now_iso();
        // The anchor message is written before the huddle because the huddle row stores its id in
        // thread_message_id. Each last_insert_id must be read before the next insert replaces it.
        ctx.db.run("INSERT INTO messages(channel_id, user_id, content, kind, created_at) VALUES (?,?,?,?,?)", ch.id,
                   user, "Huddle started", "huddle_start", now);
        auto anchor = ctx.db.last_insert_id();
        ctx.db.run("INSERT INTO huddles(channel_id, thread_message_id, started_by, started_at) VALUES (?,?,?,?)", ch.id,
                   anchor, user, now);
        room = ctx.db.last_insert_id();
        ctx.emit(channel_member_ids(ctx.db, ch.id),
                 json::object{{"type", "message.created"}, {"message", message_json(ctx.db, anchor)}});
    }
    // Joining twice is no error: when the insert conflicts with an existing row it is ignored, and
    // the first joined_at stays.
    ctx.db.run("INSERT OR IGNORE INTO huddle_participants(huddle_id, user_id, joined_at) VALUES (?,?,?)", *room, user,
               now_iso());
    auto rj = room_json(ctx.db, *room);
    ctx.emit(channel_member_ids(ctx.db, ch.id), json::object{{"type", "huddle.started_or_joined"}, {"room", rj}});
    if (auto* media = ctx.rt.huddle_media) {
        // The answer alone carries the browser's admission; the event does not.
        auto reply = rj;
        // The log gets the media server's own error text, while the caller gets only a general
        // message.
        try {
            reply["media"] = media->admit(*room, user, std::string(user_json(ctx.db, user).at("name").as_string()));
        } catch (const JanusError& e) {
            spdlog::warn("huddle.join: {}", e.what());
            throw RpcError(kInternalError, "huddle audio is unavailable: the media server cannot be reached");
        }
        return reply;
    }
    return rj;
}

// Takes the acting user out of a room given by room_id, or else out of the active room of
// channel_id. When both are given, room_id decides and channel_id is not looked at.
json::value huddle_leave(Ctx& ctx) {
    auto user = ctx.require_actor();
    std::optional<std::int64_t> room = ctx.opt_id("room_id");
    if (!room) {
        if (!ctx.has("channel_id")) invalid_param("room_id", "or 'channel_id' is required");
        room = active_room(ctx.db, ctx.id("channel_id"));
        if (!room) not_found("active huddle in channel " + std::to_string(ctx.id("channel_id")));
    }
    room_json(ctx.db, *room);  // not_found for an unknown room
    // The room is known to exist here, so false means that the user was not among its
    // participants.
    if (!leave_huddle(ctx.db, ctx.rt, *room, user, ctx.events))
        not_found("participant " + std::to_string(user) + " of huddle " + std::to_string(*room));
    // Read again after the departure: when the last participant leaves, the answer has
    // participant_count 0 and ended_at set.
    return room_json(ctx.db, *room);
}

// The answer is an array with at most one room, and an empty one when no huddle is running.
json::value huddle_list(Ctx& ctx) {
    auto ch = require_view(ctx, ctx.id("channel_id"));
    json::array out;
    if (auto room = active_room(ctx.db, ch.id)) out.push_back(room_json(ctx.db, *room));
    return out;
}

}  // namespace

// Removes one participant and ends the huddle if nobody remains; huddle_leave and sweep_huddles
// both go through it. Events are appended to the caller's vector, so sending them is left to the
// caller. False means that the room or the participant was not found, and then nothing was changed
// or appended.
bool leave_huddle(Db& db, RuntimeState& rt, std::int64_t room, std::int64_t user, std::vector<Event>& events) {
    auto channel = db.scalar("SELECT channel_id FROM huddles WHERE id=?", room);
    if (!channel) return false;
    if (db.run("DELETE FROM huddle_participants WHERE huddle_id=? AND user_id=?", room, user) == 0) return false;
    auto members = channel_member_ids(db, *channel);
    events.push_back(
        Event{members, json::object{{"type", "huddle.participant_left"}, {"room_id", room}, {"user_id", user}}});
    if (rt.huddle_media) rt.huddle_media->release(room, user);
    // Anyone still present keeps the room open. With users 4 and 7 inside, the departure of 4
    // stops here; that of 7 goes on to end the huddle.
    if (db.scalar("SELECT 1 FROM huddle_participants WHERE huddle_id=? LIMIT 1", room)) return true;
    db.run("UPDATE huddles SET ended_at=? WHERE id=?", now_iso(), room);
    if (auto anchor = db.scalar("SELECT thread_message_id FROM huddles WHERE id=?", room)) {
        // The anchor message is rewritten in place, so it keeps its id and members receive
        // message.updated instead of a second message.
        db.run("UPDATE messages SET kind='huddle_ended', content='Huddle ended' WHERE id=?", *anchor);
        events.push_back(
            Event{members, json::object{{"type", "message.updated"}, {"message", message_json(db, *anchor)}}});
    }
    events.push_back(Event{members, json::object{{"type", "huddle.ended"}, {"room_id", room}}});
    if (rt.huddle_media) rt.huddle_media->end(room);
    return true;
}

// Takes out participants whom the media server no longer has, and returns the resulting events for
// the caller to send. Without a media server there is nothing to compare with, so the result is
// empty.
std::vector<Event> sweep_huddles(Db& db, RuntimeState& rt) {
    std::vector<Event> events;
    if (!rt.huddle_media) return events;
    std::map<std::int64_t, std::vector<std::int64_t>> participants;
    {
        auto st = db.query(
            "SELECT p.huddle_id, p.user_id FROM huddle_participants p JOIN huddles h ON h.id=p.huddle_id "
            "WHERE h.ended_at IS NULL ORDER BY p.huddle_id, p.user_id");
        while (st.step()) participants[st.i64(0)].push_back(st.i64(1));
    }
    // The media server is asked before the transaction opens, so the transaction does not span
    // that call and is not opened at all when nobody has vanished.
    auto gone = rt.huddle_media->vanished(participants);
    if (gone.empty()) return events;
    Tx tx(db);
    for (auto [room, user] : gone) {
        spdlog::info("huddle {}: user {} left the media server; taking them out", room, user);
        // The result can be ignored: for a participant who is already out, the call returns false
        // and adds no event.
        leave_huddle(db, rt, room, user, events);
    }
    tx.commit();
    return events;
}

void register_huddle_methods(Registry& r) {
    r.add({"huddle.join",
           "Starts the channel's huddle (with its anchor message) or joins it; members only. With a media server, the "
           "answer's 'media' admits the caller's browser to the huddle's rooms.",
           Access::User,
           "user_id",
           {{"channel_id", PT::Id, true, ""}, {"user_id", PT::Id, false, "acting user"}},
           "huddle",
           huddle_join});
    // Both room_id and channel_id are optional in this table; huddle_leave itself insists on one
    // of them.
    r.add({"huddle.leave",
           "Leaves a huddle; the last to leave ends it.",
           Access::User,
           "user_id",
           {{"room_id", PT::Id, false, ""},
            {"channel_id", PT::Id, false, "instead of room_id"},
            {"user_id", PT::Id, false, "acting user"}},
           "huddle",
           huddle_leave});
    r.add({"huddle.list",
           "Active huddles of a channel.",
           Access::Open,
           "",
           {{"channel_id", PT::Id, true, ""}},
           "[huddle]",
           huddle_list});
}

}  // namespace vb
