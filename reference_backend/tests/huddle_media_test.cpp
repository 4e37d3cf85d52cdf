// Huddles with a media server: the backend against a scripted Janus on Unix
// sockets (its "pfunix" transport: one JSON message per SOCK_SEQPACKET
// packet). What is checked is what Janus is asked to do: rooms, tokens,
// participants put out, and the sweep that takes out vanished browsers.
#include "backend.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

namespace json = boost::json;
using vorn::test::TempDir;

// Janus as far as the backend uses it: stored tokens (admin API), rooms of
// the two plugins, and the AudioBridge participants the test puts in.
class FakeJanus {
public:
    // Both sockets are bound and listening when the constructor returns, so a backend built
    // afterwards can connect at once.
    FakeJanus(const std::string& api, const std::string& admin, std::string admin_secret)
        : admin_secret_(std::move(admin_secret)) {
        listen_on(api, false);
        listen_on(admin, true);
    }
    // The order matters: shutdown wakes the threads blocked in accept, join waits for them, and
    // close comes last so that no thread still uses a descriptor whose number could be handed out
    // again. Each accept thread joins its connection threads first, and those end when their peer
    // closes, so destruction waits for clients that still hold a connection.
    ~FakeJanus() {
        for (int fd : listeners_) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : threads_) t.join();
        for (int fd : listeners_) ::close(fd);
    }

    // Guards the four containers below. The connection threads take it for each reply, and
    // forget() and kicked() take it themselves, so a test must not hold it when it calls them.
    std::mutex mu;
    std::set<std::string> tokens;
    std::map<std::string, std::set<std::int64_t>> rooms;  // "audio:<id>" / "video:<id>" -> participants
    // Recorded before the outcome is known, so refused requests are in here too. forget() leaves
    // this list alone.
    std::vector<json::object> requests;                   // plugin bodies, with "plugin" added
    std::map<std::int64_t, json::object> created;         // room id -> the audio room's create request

    // A restarted server: nothing stored.
    void forget() {
        std::lock_guard lock(mu);
        tokens.clear();
        rooms.clear();
    }
    // Ids in order of arrival, including kicks for someone who was not in the room.
    std::vector<std::int64_t> kicked(const std::string& plugin) {
        std::lock_guard lock(mu);
        std::vector<std::int64_t> out;
        for (auto& r : requests)
            if (r.at("request") == "kick" && r.at("plugin").as_string() == plugin) out.push_back(r.at("id").as_int64());
        return out;
    }

private:
    void listen_on(const std::string& path, bool admin) {
        // SOCK_SEQPACKET keeps message boundaries, so one recv gives one whole JSON message and no
        // framing is needed.
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed above and the last byte is left out of the copy, so the path
        // stays terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
            throw std::runtime_error("fake janus: cannot listen on " + path);
        listeners_.push_back(fd);
        // One thread accepts and each connection gets its own, because serve() blocks in recv and
        // several connections can be open together.
        threads_.emplace_back([this, fd, admin] {
            std::vector<std::thread> conns;
            for (;;) {
                int c = ::accept(fd, nullptr, nullptr);
                // After the destructor's shutdown, accept fails and the loop ends.
                if (c < 0) break;
                conns.emplace_back([this, c, admin] { serve(c, admin); });
            }
            for (auto& t : conns) t.join();
        });
    }

    void serve(int c, bool admin) {
        std::string buf(65536, '\0');
        // Belongs to the connection: attach sets it and later messages are taken as meant for that
        // plugin, so one connection is expected to attach to one plugin at a time.
        std::string plugin;
        for (;;) {
            auto n = ::recv(c, buf.data(), buf.size(), 0);
            // Zero means the peer closed, a negative value an error; both end the connection.
            if (n <= 0) break;
            auto req = json::parse(std::string_view(buf.data(), static_cast<std::size_t>(n))).as_object();
            auto reply = admin ? admin_reply(req) : api_reply(req, plugin);
            // The client matches replies to requests by this value, so it is echoed on errors as
            // well.
            reply["transaction"] = req.at("transaction");
            // MSG_NOSIGNAL in the send keeps a peer that has already closed from ending the test
            // process with SIGPIPE.
            auto text = json::serialize(reply);
            ::send(c, text.data(), text.size(), MSG_NOSIGNAL);
        }
        ::close(c);
    }

    // A refusal by the server itself. A plugin's refusal looks different: it is a "success" reply
    // with an error_code inside its data.
    static json::object error(int code) {
        return {{"janus", "error"}, {"error", {{"code", code}, {"reason", "refused"}}}};
    }

    // Whatever is not add_token counts as a removal. Adding a token twice or removing an unknown
    // one changes nothing and still succeeds.
    json::object admin_reply(const json::object& req) {
        std::lock_guard lock(mu);
        if (req.at("admin_secret") != admin_secret_.c_str()) return error(403);
        auto token = std::string(req.at("token").as_string());
        if (req.at("janus") == "add_token")
            tokens.insert(token);
        else
            tokens.erase(token);
        return {{"janus", "success"}};
    }

    json::object api_reply(const json::object& req, std::string& plugin) {
        std::lock_guard lock(mu);
        // Checked on every request and not just at session creation, so after forget() even an
        // open session is refused with 403.
        if (!tokens.count(std::string(req.at("token").as_string()))) return error(403);
        auto kind = req.at("janus").as_string();
        // The session is always 1 and the handle always 2; the ids in later requests are not
        // looked at.
        if (kind == "create") return {{"janus", "success"}, {"data", {{"id", 1}}}};
        if (kind == "attach") {
            plugin = std::string(req.at("plugin").as_string());
            return {{"janus", "success"}, {"data", {{"id", 2}}}};
        }
        // Other kinds of request succeed without effect and are not recorded.
        if (kind != "message") return {{"janus", "success"}};
        auto body = req.at("body").as_object();
        body["plugin"] = plugin;
        requests.push_back(body);
        auto short_name = plugin == "janus.plugin.audiobridge" ? "audio" : "video";
        // Room 7 becomes "audio:7" or "video:7", so the two plugins can hold the same room number
        // side by side.
        auto key = std::string(short_name) + ":" + std::to_string(body.at("room").as_int64());
        json::object data;
        auto request = body.at("request").as_string();
        if (request == "create") {
            if (rooms.count(key))
                data = {{"error_code", plugin == "janus.plugin.audiobridge" ? 486 : 427}};
            else {
                // Indexing is what creates the room, with no participants.
                rooms[key];
                if (short_name == std::string("audio")) created[body.at("room").as_int64()] = body;
            }
        } else if (request == "kick") {
            // erase returns 0 for an id that is not in the room, which turns into error 492.
            if (!rooms[key].erase(body.at("id").as_int64())) data = {{"error_code", 492}};
        } else if (request == "listparticipants") {
            json::array list;
            // Indexing an unknown room makes an empty one, so the answer is an empty list and not
            // an error.
            for (auto id : rooms[key]) list.push_back(json::object{{"id", id}});
            data = {{"participants", std::move(list)}};
        } else if (request == "destroy") {
            rooms.erase(key);
        }
        return {{"janus", "success"}, {"plugindata", {{"plugin", plugin}, {"data", std::move(data)}}}};
    }

    std::string admin_secret_;
    std::vector<int> listeners_;
    std::vector<std::thread> threads_;
};

class HuddleMediaTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the backend closes its connections first, then the
    // fake can join its threads, and the directory with the sockets and the database goes last.
    TempDir dir;
    std::unique_ptr<FakeJanus> janus;
    std::unique_ptr<vb::Backend> backend;
    std::int64_t alice = 0, bob = 0, carol = 0, general = 0;

    void SetUp() override {
        auto api = (dir.path() / "api.sock").string(), admin = (dir.path() / "admin.sock").string();
        // The fake has to listen before the backend is built with its socket paths.
        janus = std::make_unique<FakeJanus>(api, admin, "admin-secret");
        vb::HuddleMediaOptions media;
        // The paths and the admin secret must equal those given to the fake; "room-key" comes back
        // as admin_key in the create request.
        media.janus = {api, admin, "admin-secret", "room-key", std::chrono::milliseconds(2000)};
        media.ice_uris = {"stun:stun.example.org:3478", "turn:turn.example.org:3478?transport=udp"};
        media.turn_secret = "turn-secret";
        media.grace = std::chrono::milliseconds(0);  // missing at the first sweep is gone
        backend = std::make_unique<vb::Backend>(vb::BackendOptions{(dir.path() / "db.sqlite").string(), false, media});
        // Puts in the users, the workspace and the "general" channel that the lookups below read.
        backend->seed();
        auto people = call("alice", "user.list");
        for (const auto& u : people.as_array()) {
            // The conditional picks the variable to assign; a name other than alice or bob lands
            // in carol.
            auto name = u.at("name").as_string();
            (name == "alice" ? alice : name == "bob" ? bob : carol) = u.at("id").as_int64();
        }
        auto ws = call("alice", "workspace.list").as_array().at(0).at("id").as_int64();
        auto channels = call("alice", "channel.list", {{"workspace_id", ws}});
        for (const auto& c : channels.as_array())
            if (c.at("name") == "general") general = c.at("id").as_int64();
        // Zero would mean that no channel named "general" was found.
        ASSERT_GT(general, 0);
    }

    // The result, or {"error": code}; events of the call go to `events`.
    json::value call(const std::string& user, const std::string& method, json::object params = {},
                     std::vector<vb::Event>* events = nullptr) {
        std::vector<vb::Event> sink;
        vb::Identity who;
        who.user = user;
        auto reply =
            json::parse(backend->rpc(json::serialize(json::object{
                                         {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}),
                                     who, events ? *events : sink))
                .as_object();
        // Only the code is kept, so a refusal can be compared directly with at("error").
        if (auto* e = reply.if_contains("error")) return json::object{{"error", e->at("code")}};
        return reply.at("result");
    }
    // A refusal is an object too, so as_object() holds in both cases; "media" is read only where
    // the join is expected to succeed.
    json::object join(const std::string& user, std::int64_t id) {
        return call(user, "huddle.join", {{"channel_id", general}, {"user_id", id}}).as_object();
    }
    std::size_t stored_tokens() {
        std::lock_guard lock(janus->mu);
        return janus->tokens.size();
    }
    bool holds(const std::string& token) {
        std::lock_guard lock(janus->mu);
        return janus->tokens.count(token) > 0;
    }
    // Stands for a browser that reached the audio room. The backend is not told and can learn of
    // it only by asking for the participants.
    void put_in(std::int64_t room, std::int64_t user) {
        std::lock_guard lock(janus->mu);
        janus->rooms["audio:" + std::to_string(room)].insert(user);
    }
};

TEST_F(HuddleMediaTest, AJoinOpensPrivateRoomsAndAdmitsOneBrowserWithItsOwnToken) {
    auto a = join("alice", alice).at("media").as_object();
    auto b = join("bob", bob).at("media").as_object();
    // Both are in one huddle, so room and pin are shared while the token is personal.
    EXPECT_EQ(a.at("room"), b.at("room"));
    EXPECT_EQ(a.at("pin"), b.at("pin"));
    EXPECT_NE(a.at("token"), b.at("token"));
    EXPECT_EQ(a.at("participant_id"), alice);
    EXPECT_EQ(a.at("server"), "/vorn_assistance/janus");
    EXPECT_TRUE(holds(std::string(a.at("token").as_string())));
    EXPECT_TRUE(holds(std::string(b.at("token").as_string())));

    const auto& create = janus->created.at(a.at("room").as_int64());
    EXPECT_EQ(create.at("admin_key"), "room-key");
    EXPECT_EQ(create.at("pin"), a.at("pin"));
    EXPECT_EQ(create.at("is_private"), true);
    EXPECT_EQ(create.at("permanent"), false);
    EXPECT_EQ(create.at("audiolevel_event"), true);
    // Browsers receive the pin, while the secret allows managing the room, so the two must differ.
    EXPECT_NE(create.at("secret"), create.at("pin"));

    // STUN as it is; TURN with a time-limited user "expiry:vorn" and its HMAC.
    const auto& ice = a.at("ice_servers").as_array();
    ASSERT_EQ(ice.size(), 2u);
    EXPECT_FALSE(ice[0].as_object().contains("credential"));
    // The number before the colon is the expiry in Unix seconds: "123:vorn" would give 123.
    auto user = std::string(ice[1].at("username").as_string());
    EXPECT_GT(std::stoll(user.substr(0, user.find(':'))), std::time(nullptr));
    // 20 bytes make 7 groups of up to three, and each group becomes 4 characters: 28.
    EXPECT_EQ(ice[1].at("credential").as_string().size(), 28u);  // base64 of 20 bytes

    // The event everyone hears carries no admission.
    std::vector<vb::Event> events;
    call("carol", "huddle.join", {{"channel_id", general}, {"user_id", carol}}, &events);
    // The search runs over the serialized text, so a token key at any depth would be found.
    for (const auto& e : events) EXPECT_EQ(json::serialize(e.event).find("token"), std::string::npos);
}

TEST_F(HuddleMediaTest, JoiningAgainTakesOverAndLeavingRevokes) {
    auto first = join("alice", alice).at("media").as_object();
    auto room = first.at("room").as_int64();
    // Gives the takeover a present participant to put out.
    put_in(room, alice);
    auto second = join("alice", alice).at("media").as_object();
    EXPECT_FALSE(holds(std::string(first.at("token").as_string())));
    EXPECT_TRUE(holds(std::string(second.at("token").as_string())));
    // Equality with a single id also shows that the first join kicked nobody.
    EXPECT_EQ(janus->kicked("janus.plugin.audiobridge"), std::vector<std::int64_t>{alice});

    join("bob", bob);
    auto tokens_with_both = stored_tokens();  // the backend's own, alice's, bob's
    call("alice", "huddle.leave", {{"channel_id", general}, {"user_id", alice}});
    EXPECT_FALSE(holds(std::string(second.at("token").as_string())));
    EXPECT_EQ(stored_tokens(), tokens_with_both - 1);

    // The last one out closes both rooms and leaves only the backend's token.
    call("bob", "huddle.leave", {{"channel_id", general}, {"user_id", bob}});
    EXPECT_EQ(stored_tokens(), 1u);
    // Taken after the last call: the fake needs mu to answer, so holding it during a call would
    // block the backend.
    std::lock_guard lock(janus->mu);
    EXPECT_FALSE(janus->rooms.count("audio:" + std::to_string(room)));
    EXPECT_FALSE(janus->rooms.count("video:" + std::to_string(room)));
}

TEST_F(HuddleMediaTest, TheSweepTakesOutWhoLeftTheMediaServerAndPutsOutWhoNeverJoined) {
    // Two numbers are in play: the media server's room, used with the fake, and the huddle's own
    // id, which the events carry as room_id.
    auto room = join("alice", alice).at("media").at("room").as_int64();
    auto huddle = join("bob", bob).at("id").as_int64();
    put_in(room, alice);
    put_in(room, 4242);  // in the media room without a place in the huddle

    auto events = backend->sweep_huddles();
    // Bob joined but was never put in the room, and the grace is zero, so one sweep removes him.
    // Putting out 4242 gives no event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.at("type"), "huddle.participant_left");
    EXPECT_EQ(events[0].event.at("user_id"), bob);
    EXPECT_EQ(events[0].event.at("room_id"), huddle);
    auto list = call("alice", "huddle.list", {{"channel_id", general}}).as_array();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("participant_count"), 1);
    auto kicked = janus->kicked("janus.plugin.audiobridge");
    // Searched and not compared whole, since other kicks in the same sweep are allowed.
    EXPECT_NE(std::find(kicked.begin(), kicked.end(), 4242), kicked.end());

    // alice goes too: the huddle ends, with its anchor updated.
    {
        // The inner scope releases mu before the next sweep, which needs the fake's answers.
        std::lock_guard lock(janus->mu);
        janus->rooms["audio:" + std::to_string(room)].clear();
    }
    std::set<std::string> types;
    for (const auto& e : backend->sweep_huddles()) types.insert(std::string(e.event.at("type").as_string()));
    EXPECT_EQ(types, (std::set<std::string>{"huddle.participant_left", "message.updated", "huddle.ended"}));
    EXPECT_TRUE(call("alice", "huddle.list", {{"channel_id", general}}).as_array().empty());
}

TEST_F(HuddleMediaTest, AfterAMediaServerRestartTheNextJoinMakesTheRoomsAgain) {
    auto room = join("alice", alice).at("media").at("room").as_int64();
    janus->forget();  // tokens and rooms gone, the backend's own token too
    auto media = join("bob", bob).at("media").as_object();
    // The huddle keeps its room number, and the rooms are made again under it.
    EXPECT_EQ(media.at("room"), room);
    EXPECT_TRUE(holds(std::string(media.at("token").as_string())));
    std::lock_guard lock(janus->mu);
    EXPECT_TRUE(janus->rooms.count("audio:" + std::to_string(room)));
    EXPECT_TRUE(janus->rooms.count("video:" + std::to_string(room)));
}

TEST_F(HuddleMediaTest, AJoinFailsWholeWhenTheMediaServerIsGone) {
    join("alice", alice);  // she never reaches the media room
    // The socket files stay in the directory but nobody listens on them, so new connections are
    // refused.
    janus.reset();
    // Nobody is taken out while the server cannot be asked.
    EXPECT_TRUE(backend->sweep_huddles().empty());
    // -32603 is JSON-RPC's internal error.
    EXPECT_EQ(join("bob", bob).at("error"), -32603);
    auto list = call("alice", "huddle.list", {{"channel_id", general}}).as_array();
    ASSERT_EQ(list.size(), 1u);
    // Still only alice: bob's failed join left no participant behind.
    EXPECT_EQ(list[0].at("participant_count"), 1);
}

}  // namespace
