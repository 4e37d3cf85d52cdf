// The backend without its sockets: the database, the method table and the
// attachment route. Used by the socket server and directly by tests.
#pragma once

#include "attachments.hpp"
#include "huddle_media.hpp"
#include "rpc.hpp"

#include <memory>

namespace vb {

struct BackendOptions {
    std::string db_path;
    bool dev = false;
    // Huddles carry sound only with a media server.
    std::optional<HuddleMediaOptions> huddle_media;
};

class Backend {
public:
    explicit Backend(BackendOptions opts);

    // One JSON-RPC request body; `events` receives what the call emitted
    // (already committed).
    std::string rpc(std::string_view body, const Identity& ident, std::vector<Event>& events);
    HttpReply attachment(const std::string& id, const Identity& ident, const std::optional<std::string>& if_none_match);
    std::string openrpc() const;

    // Fills an empty database with the demo fixture; false (and nothing
    // changed) when it holds data already.
    bool seed();
    std::vector<std::string> user_names();
    // Takes out huddle participants whose browser left the media server;
    // returns the events to publish (none without a media server).
    std::vector<Event> sweep_huddles();
    // How often the sweep should run, when there is a media server.
    std::optional<std::chrono::milliseconds> sweep_period() const;

    Db& db() { return db_; }
    bool dev() const { return opts_.dev; }

private:
    BackendOptions opts_;
    Db db_;
    std::unique_ptr<HuddleMedia> media_;
    Registry registry_;
    RuntimeState rt_;
};

// {"recipients":[...],"event":{...}} as compact JSON.
std::string envelope_json(const Event& e);

}  // namespace vb
