// Records of the live-event path: the backend's Envelope, the 20 kinds of
// UserEvent, and SeqEvent, an event stamped with its per-user number.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::events {

// Passed to a kind's field visitor for a field that the writer leaves out
// entirely when absent (instead of writing null).
inline constexpr bool kOmitWhenAbsent = true;

// Each kind names its "type" text and lists its fields in declared order
// through `fields`, which both the decoder and the writer walk.
struct MessageCreated {
    static constexpr std::string_view type = "message.created";
    boost::json::value message;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("message", s.message); }
};
struct MessageUpdated {
    static constexpr std::string_view type = "message.updated";
    boost::json::value message;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("message", s.message); }
};
struct MessageDeleted {
    static constexpr std::string_view type = "message.deleted";
    std::uint64_t message_id = 0;
    std::uint64_t channel_id = 0;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("message_id", s.message_id);
        f("channel_id", s.channel_id);
    }
};
struct MessageReacted {
    static constexpr std::string_view type = "message.reacted";
    std::uint64_t message_id = 0;
    std::uint64_t channel_id = 0;
    boost::json::value reactions;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("message_id", s.message_id);
        f("channel_id", s.channel_id);
        f("reactions", s.reactions);
    }
};
struct MessagePinUpdated {
    static constexpr std::string_view type = "message.pin_updated";
    std::uint64_t message_id = 0;
    std::uint64_t channel_id = 0;
    bool pinned = false;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("message_id", s.message_id);
        f("channel_id", s.channel_id);
        f("pinned", s.pinned);
    }
};
struct TypingStart {
    static constexpr std::string_view type = "typing.start";
    std::uint64_t channel_id = 0;
    std::uint64_t user_id = 0;
    std::string user_name;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("channel_id", s.channel_id);
        f("user_id", s.user_id);
        f("user_name", s.user_name);
    }
};
struct TypingStop {
    static constexpr std::string_view type = "typing.stop";
    std::uint64_t channel_id = 0;
    std::uint64_t user_id = 0;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("channel_id", s.channel_id);
        f("user_id", s.user_id);
    }
};
struct HuddleStartedOrJoined {
    static constexpr std::string_view type = "huddle.started_or_joined";
    boost::json::value room;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("room", s.room); }
};
struct HuddleParticipantLeft {
    static constexpr std::string_view type = "huddle.participant_left";
    std::uint64_t room_id = 0;
    std::uint64_t user_id = 0;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("room_id", s.room_id);
        f("user_id", s.user_id);
    }
};
struct HuddleEnded {
    static constexpr std::string_view type = "huddle.ended";
    std::uint64_t room_id = 0;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("room_id", s.room_id); }
};
struct PresenceUpdate {
    static constexpr std::string_view type = "presence.update";
    std::uint64_t user_id = 0;
    std::string status;
    std::optional<std::string> last_seen;
    std::optional<std::string> status_text;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("user_id", s.user_id);
        f("status", s.status);
        f("last_seen", s.last_seen);
        f("status_text", s.status_text, kOmitWhenAbsent);
    }
};
struct PresenceViewingChannel {
    static constexpr std::string_view type = "presence.viewing_channel";
    std::uint64_t user_id = 0;
    std::optional<std::uint64_t> channel_id;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("user_id", s.user_id);
        f("channel_id", s.channel_id);
    }
};
struct ReadUpdated {
    static constexpr std::string_view type = "read.updated";
    std::uint64_t user_id = 0;
    std::uint64_t channel_id = 0;
    std::optional<std::uint64_t> last_read_msg;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("user_id", s.user_id);
        f("channel_id", s.channel_id);
        f("last_read_msg", s.last_read_msg);
    }
};
struct MentionCreated {
    static constexpr std::string_view type = "mention.created";
    boost::json::value mention;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("mention", s.mention); }
};
struct ChannelAdded {
    static constexpr std::string_view type = "channel.added";
    boost::json::value channel;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("channel", s.channel); }
};
struct ChannelUpdated {
    static constexpr std::string_view type = "channel.updated";
    boost::json::value channel;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("channel", s.channel); }
};
struct ChannelRemoved {
    static constexpr std::string_view type = "channel.removed";
    std::uint64_t channel_id = 0;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("channel_id", s.channel_id); }
};
struct ChannelMemberLeft {
    static constexpr std::string_view type = "channel.member_left";
    std::uint64_t channel_id = 0;
    std::uint64_t user_id = 0;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("channel_id", s.channel_id);
        f("user_id", s.user_id);
    }
};
struct ChannelArchived {
    static constexpr std::string_view type = "channel.archived";
    std::uint64_t channel_id = 0;
    std::string archived_at;
    template <class Self, class F> static void fields(Self& s, F&& f) {
        f("channel_id", s.channel_id);
        f("archived_at", s.archived_at);
    }
};

// A canvas saved: the canvas as stored, without its content (an open page
// asks for that when it needs it).
struct CanvasUpdated {
    static constexpr std::string_view type = "canvas.updated";
    boost::json::value canvas;
    template <class Self, class F> static void fields(Self& s, F&& f) { f("canvas", s.canvas); }
};

// The kinds in their declared order; the index is the kind's number.
using UserEvent = std::variant<MessageCreated, MessageUpdated, MessageDeleted, MessageReacted, MessagePinUpdated,
                               TypingStart, TypingStop, HuddleStartedOrJoined, HuddleParticipantLeft, HuddleEnded,
                               PresenceUpdate, PresenceViewingChannel, ReadUpdated, MentionCreated, ChannelAdded,
                               ChannelUpdated, ChannelRemoved, ChannelMemberLeft, ChannelArchived, CanvasUpdated>;

struct Envelope {
    std::vector<std::uint64_t> recipients;  // each once, in ascending order
    UserEvent event;
    // Members of the event that its kind does not declare: written out after
    // the kind's fields, so that a field the backend adds reaches the
    // browser without a change here. "seq" is never among them (it is ours).
    boost::json::object passed_through;
};

struct SeqEvent {
    std::uint64_t seq = 0;
    UserEvent event;
};

// A SeqEvent in its wire form. Only the number differs between the users who
// receive one event, so the rest of the text is written once and shared
// read-only by every session, replay buffer and socket that carries it.
struct EncodedEvent {
    std::uint64_t seq = 0;
    std::shared_ptr<const std::string> body;  // the text after {"seq":N,
};

// Either the envelope or a description of why the frame was rejected.
struct DecodeResult {
    std::optional<Envelope> envelope;
    std::string error;
    // A rejected frame whose recipients could be read: the users who are to
    // be told that an event meant for them was dropped (each once, ascending).
    // Absent when not even the recipients could be read.
    std::optional<std::vector<std::uint64_t>> dropped_for;
};

// Strict reading of one frame of the event stream.
DecodeResult decode_envelope(std::string_view frame);

// The compact JSON of a SeqEvent.
std::string encode_seq_event(const SeqEvent& event);
// Everything after {"seq":N, : "type", the kind's fields, the members passed
// through (in ascending order of name) and the closing brace.
std::string encode_event_body(const UserEvent& event, const boost::json::object& passed_through = {});

// {"seq":N, without an allocation.
class SeqPrefix {
public:
    explicit SeqPrefix(std::uint64_t seq);
    std::string_view view() const { return {data_, size_}; }

private:
    char data_[32];
    std::size_t size_;
};

// The full text of an encoded event (replays and tests; the socket writer
// sends prefix and body as two buffers instead).
std::string to_text(const EncodedEvent& event);

}  // namespace vorn::events
