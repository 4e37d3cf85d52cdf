// The backend's line to the media server (Janus): its Janus API and admin API
// over Unix sockets (Janus's "pfunix" transport, SOCK_SEQPACKET: one JSON
// message per packet). Every exchange is short and bounded by a deadline.
#pragma once

#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vb {

namespace json = boost::json;

struct JanusSettings {
    std::string api_socket;
    std::string admin_socket;
    std::string admin_secret;
    std::string room_admin_key;
    std::chrono::milliseconds deadline{2000};

    // Reads the secrets file that stack/render-janus.sh writes.
    static JanusSettings from_file(const std::string& path);
};

struct JanusError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A random token of 48 hexadecimal digits (room secrets, pins, Janus tokens).
std::string random_hex_token();

class JanusLink {
public:
    explicit JanusLink(JanusSettings s) : s_(std::move(s)) {}

    const JanusSettings& settings() const { return s_; }

    // Stores a token that admits a browser to the two huddle plugins; removed
    // again when the participation ends.
    void add_token(const std::string& token);
    void remove_token(const std::string& token);

    // One request to a plugin ("janus.plugin.audiobridge" or
    // "janus.plugin.videoroom") in a short-lived session; returns the
    // plugin's answer (its "plugindata.data"). Throws JanusError.
    json::object plugin_request(const std::string& plugin, json::object body);

private:
    json::object exchange(const std::string& socket_path, json::object request);
    json::object api(json::object request);  // carries the backend's own token
    void ensure_own_token();

    JanusSettings s_;
    std::string own_token_;
};

}  // namespace vb
