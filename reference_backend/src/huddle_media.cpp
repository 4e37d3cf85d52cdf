/*
 * Keeps the media side of huddles in step with a Janus server: each huddle has an audio room and a
 * screen room under one shared number, and each user in it has a seat with an access token. admit
 * opens the rooms, issues the token and returns what a browser needs to connect; release and end
 * take seats and rooms away again. vanished compares the expected participants with those Janus
 * lists and reports the ones gone too long. The maps rooms_ and seats_ tie these together, and the
 * user id doubles as the Janus participant id throughout.
 */
#include "huddle_media.hpp"

#include "base64.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <spdlog/spdlog.h>

#include <random>

namespace vb {

namespace {

constexpr const char* kAudio = "janus.plugin.audiobridge";
constexpr const char* kVideo = "janus.plugin.videoroom";
// Janus's "already exists" and "no such participant" answers, which are fine
// where a room is opened again or someone who already left is put out.
constexpr std::int64_t kAudioRoomExists = 486, kVideoRoomExists = 427;

// 0 stands for no error, which is also the result when the code is absent or not an integer.
std::int64_t error_of(const json::object& data) {
    if (auto* c = data.if_contains("error_code"); c && c->is_int64()) return c->as_int64();
    return 0;
}

std::string describe(const json::object& data) {
    if (auto* e = data.if_contains("error"); e && e->is_string()) return std::string(e->as_string());
    return json::serialize(data);
}

// A room number browsers can hold exactly (below 2^53) and that no earlier
// run of the backend handed out.
std::int64_t random_room_id() {
    std::random_device rd;
    std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) | rd();
    // The mask keeps 50 bits, and adding 1 gives a number from 1 to 2^50, so 0 is never handed
    // out.
    return static_cast<std::int64_t>(v & ((1ULL << 50) - 1)) + 1;
}

// coturn's time-limited credentials: user "expiry:name", password
// base64(HMAC-SHA1(secret, user)).
std::string turn_password(const std::string& secret, const std::string& user) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(user.data()), user.size(), mac, &len);
    // The raw digest is encoded, not its hex form: 20 bytes of SHA-1 become 28 characters.
    return base64_encode(std::string_view(reinterpret_cast<const char*>(mac), len));
}

}  // namespace

// Number, secret and pin are drawn once per huddle and kept in rooms_, so a later create repeats
// the same request and Janus either makes the room again or says it exists. If a create is refused
// the entry stays, and the next join tries again with the same values.
HuddleMedia::Room& HuddleMedia::open_room(std::int64_t huddle) {
    auto it = rooms_.find(huddle);
    if (it == rooms_.end())
        it = rooms_.emplace(huddle, Room{random_room_id(), random_hex_token(), random_hex_token()}).first;
    auto& room = it->second;
    // Asked at every join: a media server that restarted has lost its rooms,
    // and the next join makes them again.
    auto create = [&](const json::object& extra) {
        json::object request{
            {"request", "create"},   {"room", room.janus_id}, {"admin_key", link_.settings().room_admin_key},
            {"secret", room.secret}, {"pin", room.pin},       {"is_private", true},
            {"permanent", false}};
        for (const auto& [key, value] : extra) request[key] = value;
        return request;
    };
    // Speech at 48 kHz; the room says who is talking (level under 40 dBov
    // over 25 packets, half a second).
    auto audio = link_.plugin_request(kAudio, create(json::object{{"sampling_rate", 48000},
                                                                  {"audiolevel_event", true},
                                                                  {"audio_active_packets", 25},
                                                                  {"audio_level_average", 40}}));
    if (auto e = error_of(audio); e != 0 && e != kAudioRoomExists)
        throw JanusError("media server refused the audio room: " + describe(audio));
    // Screens: VP8, up to 16 sharing at once.
    auto video = link_.plugin_request(
        kVideo, create(json::object{{"publishers", 16}, {"videocodec", "vp8"}, {"bitrate", 2000000}}));
    if (auto e = error_of(video); e != 0 && e != kVideoRoomExists)
        throw JanusError("media server refused the screen room: " + describe(video));
    return room;
}

// Both plugins are tried even if the first fails. An error code in the answer is not looked at, so
// a user who is not in the room, or shares no screen, is no problem.
void HuddleMedia::put_out(const Room& room, std::int64_t user) {
    for (auto* plugin : {kAudio, kVideo}) {
        try {
            link_.plugin_request(
                plugin,
                json::object{{"request", "kick"}, {"room", room.janus_id}, {"secret", room.secret}, {"id", user}});
        } catch (const JanusError& e) {
            spdlog::warn("huddle media: putting user {} out failed: {}", user, e.what());
        }
    }
}

json::array HuddleMedia::ice_servers() const {
    json::array out;
    for (const auto& uri : o_.ice_uris) {
        json::object server{{"urls", uri}};
        // Only TURN servers take credentials; other addresses, such as "stun:" ones, are listed
        // with the URL alone.
        bool turn = uri.rfind("turn:", 0) == 0 || uri.rfind("turns:", 0) == 0;
        if (turn && !o_.turn_secret.empty()) {
            // The expiry is in Unix seconds: at second 1000000 with a turn_ttl of one hour, the
            // user name is "1003600:vorn". It is part of the signed text, so changing it makes the
            // password invalid.
            auto expiry = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch() + o_.turn_ttl)
                              .count();
            auto user = std::to_string(expiry) + ":vorn";
            server["username"] = user;
            server["credential"] = turn_password(o_.turn_secret, user);
        }
        out.push_back(std::move(server));
    }
    return out;
}

json::object HuddleMedia::admit(std::int64_t huddle, std::int64_t user, const std::string& name) {
    auto& room = open_room(huddle);
    auto key = Key{huddle, user};
    if (auto it = seats_.find(key); it != seats_.end()) {
        // The same person again (another tab, a reload): the new page takes over.
        link_.remove_token(it->second.token);
        // The old token is withdrawn first, so the page being put out no longer holds a valid one.
        put_out(room, user);
        seats_.erase(it);
    }
    auto token = random_hex_token();
    link_.add_token(token);
    // Stored only after Janus took the token, so a failed add_token leaves no new seat. The time
    // starts the grace period, which lets the page connect before vanished can report it.
    seats_[key] = Seat{token, std::chrono::steady_clock::now()};
    return json::object{{"server", o_.server},    {"token", token},  {"room", room.janus_id},       {"pin", room.pin},
                        {"participant_id", user}, {"display", name}, {"ice_servers", ice_servers()}};
}

void HuddleMedia::release(std::int64_t huddle, std::int64_t user) {
    auto key = Key{huddle, user};
    auto it = seats_.find(key);
    if (it == seats_.end()) return;
    try {
        // Seats made by vanished have an empty token, as there is none to revoke.
        if (!it->second.token.empty()) link_.remove_token(it->second.token);
    } catch (const JanusError& e) {
        spdlog::warn("huddle media: revoking a token failed: {}", e.what());
    }
    // The seat goes even if revoking failed: a media server that cannot be reached must not keep
    // someone in a huddle they left.
    seats_.erase(it);
    if (auto room = rooms_.find(huddle); room != rooms_.end()) put_out(room->second, user);
}

void HuddleMedia::end(std::int64_t huddle) {
    // Keys sort by huddle and then by user, so this starts at the huddle's lowest seat and stops
    // at the next huddle. With seats (5,2), (5,9) and (6,1), ending huddle 5 removes the first
    // two.
    for (auto it = seats_.lower_bound(Key{huddle, INT64_MIN}); it != seats_.end() && it->first.first == huddle;) {
        try {
            if (!it->second.token.empty()) link_.remove_token(it->second.token);
        } catch (const JanusError& e) {
            spdlog::warn("huddle media: revoking a token failed: {}", e.what());
        }
        it = seats_.erase(it);
    }
    auto room = rooms_.find(huddle);
    if (room == rooms_.end()) return;
    for (auto* plugin : {kAudio, kVideo}) {
        try {
            link_.plugin_request(
                plugin,
                json::object{{"request", "destroy"}, {"room", room->second.janus_id}, {"secret", room->second.secret}});
        } catch (const JanusError& e) {
            spdlog::warn("huddle media: closing room {} failed: {}", room->second.janus_id, e.what());
        }
    }
    // Erased after the loop, which still reads the room's number and secret. A failed destroy does
    // not keep the entry, so a later open_room for this huddle draws a new number.
    rooms_.erase(room);
}

// Returns the (huddle, user) pairs whose grace has run out. It leaves their seats in place, so a
// pair is reported again on each call until it is released or seen again.
std::vector<std::pair<std::int64_t, std::int64_t>> HuddleMedia::vanished(
    const std::map<std::int64_t, std::vector<std::int64_t>>& participants) {
    std::vector<Key> out;
    auto now = std::chrono::steady_clock::now();
    for (const auto& [huddle, users] : participants) {
        std::set<std::int64_t> present;
        // Without a room nobody counts as present, so all of the huddle's users run towards the
        // end of their grace.
        if (auto room = rooms_.find(huddle); room != rooms_.end()) {
            json::object data;
            try {
                data = link_.plugin_request(kAudio, json::object{{"request", "listparticipants"},
                                                                 {"room", room->second.janus_id},
                                                                 {"secret", room->second.secret}});
            } catch (const JanusError& e) {
                spdlog::warn("huddle media: cannot list room {}: {}", room->second.janus_id, e.what());
                // A failed listing says nothing about who is there, so the huddle is passed over
                // and nobody in it is reported this time.
                continue;
            }
            if (auto* list = data.if_contains("participants"); list && list->is_array())
                for (const auto& p : list->as_array())
                    if (auto* id = p.is_object() ? p.as_object().if_contains("id") : nullptr; id && id->is_int64())
                        present.insert(id->as_int64());
            // The comparison goes both ways: with {7, 9} in the room and {7, 8} expected, 9 is put
            // out at once, while 8 is only measured against the grace below.
            std::set<std::int64_t> expected(users.begin(), users.end());
            for (auto id : present)
                if (!expected.count(id)) put_out(room->second, id);
        }
        for (auto user : users) {
            // A participant from before this process started has no seat:
            // the grace starts now.
            auto& seat = seats_.try_emplace(Key{huddle, user}, Seat{"", now}).first->second;
            // Being seen restarts the grace. If it is 30 seconds and the user was last seen at
            // second 100, they are still kept at 130 and reported just after it.
            if (present.count(user))
                seat.seen = now;
            else if (now - seat.seen > o_.grace)
                out.emplace_back(huddle, user);
        }
    }
    return out;
}

}  // namespace vb
