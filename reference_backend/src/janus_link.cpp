/*
 * Sends JSON requests to the Janus media server over Unix sockets and returns its answers. A
 * plugin request first makes sure the backend has a token of its own, registered over the admin
 * socket. It then creates a session, attaches to the plugin, sends the message and destroys the
 * session, all over one connection to the API socket. That token is kept between requests and
 * replaced once when the server answers 403. Each connection has a single deadline that its sends
 * share, and transport failures surface as JanusError.
 */
#include "janus_link.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace vb {

namespace {

// Size of the receive buffer. One recv takes one packet and drops what does not fit, so a longer
// answer would arrive cut and fail to parse.
constexpr std::size_t kMaxPacket = 256 * 1024;
// What a token opens: add_token names both, for the browsers' tokens and for the backend's own.
constexpr const char* kPlugins[] = {"janus.plugin.audiobridge", "janus.plugin.videoroom"};

// Throws when the key is absent or holds something other than a string; an empty string passes.
std::string text_of(const json::object& o, const char* key) {
    auto* v = o.if_contains(key);
    if (!v || !v->is_string()) throw JanusError(std::string("media server settings: ") + key + " is missing");
    return std::string(v->as_string());
}

// One connection to a pfunix socket; every send waits for the answer that
// carries its transaction, within the deadline.
class Conn {
public:
    // The deadline is fixed here, once for the connection: with 2000 ms, a first answer that takes
    // 1500 ms leaves 500 ms for all later sends.
    Conn(const std::string& path, std::chrono::milliseconds deadline)
        : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)),
          until_(std::chrono::steady_clock::now() + deadline) {
        if (fd_ < 0) throw JanusError(std::string("socket: ") + std::strerror(errno));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must leave room for a closing zero byte, which the zeroed addr supplies after
        // the memcpy. A constructor that throws gets no destructor call, so the descriptor is
        // closed by hand here and below.
        if (path.size() >= sizeof(addr.sun_path)) {
            ::close(fd_);
            throw JanusError("media server socket path too long");
        }
        std::memcpy(addr.sun_path, path.data(), path.size());
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Saved first, because close may overwrite errno.
            int e = errno;
            ::close(fd_);
            throw JanusError("media server unreachable: " + std::string(std::strerror(e)));
        }
    }
    // A copy would close the same descriptor a second time.
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn() { ::close(fd_); }

    // Numbers the request "vb1", "vb2" and so on, unique within this connection, and reads packets
    // until one carries the same number. Packets in between are dropped.
    json::object send(json::object request) {
        auto transaction = "vb" + std::to_string(++next_);
        request["transaction"] = transaction;
        auto text = json::serialize(request);
        // MSG_NOSIGNAL makes a closed peer show up as an error return; without it SIGPIPE could
        // end the process.
        if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
            throw JanusError("media server: send failed");
        std::string buf(kMaxPacket, '\0');
        for (;;) {
            // Worked out anew each round, so skipped packets and interrupted polls do not stretch
            // the deadline. The cast rounds down: less than a millisecond left counts as none.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw JanusError("media server: no answer in time");
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) throw JanusError("media server: no answer in time");
            auto n = ::recv(fd_, buf.data(), buf.size(), 0);
            if (n <= 0) throw JanusError("media server closed the connection");
            boost::system::error_code ec;
            // Only the first n bytes belong to this packet; the buffer may still hold the tail of
            // an earlier, longer one.
            auto v = json::parse(std::string_view(buf.data(), static_cast<std::size_t>(n)), ec);
            if (ec || !v.is_object()) throw JanusError("media server: unreadable answer");
            auto& o = v.as_object();
            auto* t = o.if_contains("transaction");
            if (!t || !t->is_string() || t->as_string() != transaction) continue;  // an event of another request
            // An ack only says that the request was taken; the answer proper follows under the
            // same transaction.
            if (auto* kind = o.if_contains("janus"); kind && kind->is_string() && kind->as_string() == "ack") continue;
            return std::move(o);
        }
    }

private:
    int fd_;
    std::chrono::steady_clock::time_point until_;
    int next_ = 0;
};

// Janus answers "error" with {"code","reason"}; codes 403 mean a token it no
// longer knows (it restarted).
int error_code(const json::object& answer) {
    // Returns 0 for an answer that is no error.
    if (auto* k = answer.if_contains("janus"); k && k->is_string() && k->as_string() == "error") {
        if (auto* e = answer.if_contains("error"); e && e->is_object()) {
            if (auto* c = e->as_object().if_contains("code"); c && c->is_int64())
                return static_cast<int>(c->as_int64());
        }
        // An error without a readable code still has to differ from 0, which is what callers test
        // for.
        return -1;
    }
    return 0;
}

// Falls back to the whole answer as text when it carries no reason, so the exception message still
// says something.
std::string reason(const json::object& answer) {
    if (auto* e = answer.if_contains("error"); e && e->is_object())
        if (auto* r = e->as_object().if_contains("reason"); r && r->is_string()) return std::string(r->as_string());
    return json::serialize(answer);
}

}  // namespace

// The four texts are required; the deadline is not read from the file and keeps its default.
JanusSettings JanusSettings::from_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw JanusError("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    boost::system::error_code ec;
    auto v = json::parse(ss.str(), ec);
    if (ec || !v.is_object()) throw JanusError(path + " is not a JSON object");
    auto& o = v.as_object();
    JanusSettings s;
    s.api_socket = text_of(o, "api_socket");
    s.admin_socket = text_of(o, "admin_socket");
    s.admin_secret = text_of(o, "admin_secret");
    s.room_admin_key = text_of(o, "room_admin_key");
    return s;
}

// Six 32-bit words give eight digits each, 48 in all. Digits come out lowest first: the word
// 0x12345678 is written as 87654321.
std::string random_hex_token() {
    std::random_device rd;
    std::array<unsigned, 6> words{};
    for (auto& w : words) w = rd();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto w : words)
        for (int i = 0; i < 8; ++i) out.push_back(kHex[(w >> (i * 4)) & 0xF]);
    return out;
}

json::object JanusLink::exchange(const std::string& socket_path, json::object request) {
    Conn c(socket_path, s_.deadline);
    return c.send(std::move(request));
}

void JanusLink::add_token(const std::string& token) {
    json::array plugins;
    for (auto* p : kPlugins) plugins.push_back(json::string(p));
    auto answer = exchange(s_.admin_socket, json::object{{"janus", "add_token"},
                                                         {"token", token},
                                                         {"plugins", std::move(plugins)},
                                                         {"admin_secret", s_.admin_secret}});
    if (error_code(answer) != 0) throw JanusError("media server refused a token: " + reason(answer));
}

void JanusLink::remove_token(const std::string& token) {
    // An answer that refuses is ignored, but an unreachable server still throws from exchange.
    auto answer = exchange(
        s_.admin_socket, json::object{{"janus", "remove_token"}, {"token", token}, {"admin_secret", s_.admin_secret}});
    // A token it does not know (it restarted) is gone already.
    (void)answer;
}

// The token is remembered only after the server has accepted it, so a failed attempt leaves
// own_token_ empty and the next request tries again.
void JanusLink::ensure_own_token() {
    if (!own_token_.empty()) return;
    auto token = random_hex_token();
    add_token(token);
    own_token_ = token;
}

// Makes at most two attempts, the second only when the first session is refused with 403. The body
// is moved from after that point, so it is still whole for the second attempt.
json::object JanusLink::plugin_request(const std::string& plugin, json::object body) {
    for (int attempt = 0;; ++attempt) {
        ensure_own_token();
        Conn c(s_.api_socket, s_.deadline);
        auto session = c.send(json::object{{"janus", "create"}, {"token", own_token_}});
        if (int code = error_code(session); code != 0) {
            if (code == 403 && attempt == 0) {  // a restarted server forgot our token
                own_token_.clear();
                continue;
            }
            throw JanusError("media server: " + reason(session));
        }
        auto session_id = session.at("data").at("id");
        auto handle = c.send(
            json::object{{"janus", "attach"}, {"session_id", session_id}, {"plugin", plugin}, {"token", own_token_}});
        if (error_code(handle) != 0) throw JanusError("media server: " + reason(handle));
        auto answer = c.send(json::object{{"janus", "message"},
                                          {"session_id", session_id},
                                          {"handle_id", handle.at("data").at("id")},
                                          {"body", std::move(body)},
                                          {"token", own_token_}});
        // Sent before the message's answer is checked, so a refused message does not leave its
        // session open.
        c.send(json::object{{"janus", "destroy"}, {"session_id", session_id}, {"token", own_token_}});
        // Catches errors of Janus itself; an error that the plugin reports inside its data goes
        // back to the caller as a normal result.
        if (error_code(answer) != 0) throw JanusError("media server: " + reason(answer));
        auto* pd = answer.if_contains("plugindata");
        if (!pd || !pd->is_object()) throw JanusError("media server: answer without plugin data");
        auto* data = pd->as_object().if_contains("data");
        if (!data || !data->is_object()) throw JanusError("media server: answer without plugin data");
        return data->as_object();
    }
}

}  // namespace vb
