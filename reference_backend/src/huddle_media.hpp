// The media side of huddles: one AudioBridge room (speech) and one VideoRoom
// room (shared screens) on the media server per active huddle, created on the
// first join with a secret and a pin of their own, and a token per
// participant that admits only that browser and lives only while it takes
// part.
#pragma once

#include "janus_link.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vb {

struct HuddleMediaOptions {
    JanusSettings janus;
    // Where browsers open the media server's WebSocket API: a path on the
    // page's own host (behind the router) or a ws:// or wss:// address.
    std::string server = "/vorn_assistance/janus";
    // STUN and TURN addresses handed to browsers ("stun:host:3478", "turn:host:3478?transport=udp").
    std::vector<std::string> ice_uris;
    // Shared secret of a TURN server's time-limited credentials (coturn's
    // use-auth-secret); empty: TURN addresses get no credentials.
    std::string turn_secret;
    std::chrono::seconds turn_ttl{6 * 3600};
    // How long a participant may be missing from the media server before the
    // backend takes them out of the huddle (time to connect after joining).
    std::chrono::milliseconds grace{10000};
};

class HuddleMedia {
public:
    explicit HuddleMedia(HuddleMediaOptions o) : o_(std::move(o)), link_(o_.janus) {}

    // Opens the huddle's rooms when needed and admits the user: a fresh
    // token (any earlier one of this user in this huddle is revoked and its
    // media session put out of the rooms). Returns what the browser needs.
    // Throws JanusError when the media server cannot be reached.
    json::object admit(std::int64_t huddle, std::int64_t user, const std::string& name);
    // Ends the user's media participation (best effort: logged on failure).
    void release(std::int64_t huddle, std::int64_t user);
    // Closes the huddle's rooms and revokes their tokens (best effort).
    void end(std::int64_t huddle);

    // Given each active huddle's participants, returns those that have been
    // missing from the media server for longer than the grace. Media
    // participants that are no huddle participant are put out of the rooms.
    // When the media server cannot be asked, nobody is reported.
    std::vector<std::pair<std::int64_t, std::int64_t>> vanished(
        const std::map<std::int64_t, std::vector<std::int64_t>>& participants);

    std::chrono::milliseconds grace() const { return o_.grace; }

private:
    struct Room {
        std::int64_t janus_id = 0;
        std::string secret;
        std::string pin;
    };
    struct Seat {
        std::string token;
        std::chrono::steady_clock::time_point seen;
    };
    using Key = std::pair<std::int64_t, std::int64_t>;

    Room& open_room(std::int64_t huddle);
    void put_out(const Room& room, std::int64_t user);
    json::array ice_servers() const;

    HuddleMediaOptions o_;
    JanusLink link_;
    std::map<std::int64_t, Room> rooms_;
    std::map<Key, Seat> seats_;
};

}  // namespace vb
