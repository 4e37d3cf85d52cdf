// The real vorn_assistance_server binary: the seed fixture, crash safety and
// the command line.
#include "backend_harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace vbt;

namespace {

// Runs the real server executable and checks what a user of it would see. Tests that need it to
// keep serving start a ChildBackend and talk to it through a Client, while runs that end by
// themselves go through std::system and are judged by exit status and captured output. Each test
// that stores data makes its own TempDir, so databases are not shared. id_of pulls the numeric id
// out of a reply for use in the next call.
std::int64_t id_of(const json::value& v) { return v.at("id").as_int64(); }

// A file that cannot be opened gives an empty string, so a missing output file shows up as a
// failed text search in the caller.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(BackendBinary, SeedFixture) {
    TempDir dir;
    ChildBackend server(dir.path(), {"--seed"});
    Client alice{server, "alice"};
    auto me = alice.ok("user.me");
    ASSERT_EQ(me.at("authenticated"), true);
    auto users = alice.ok("user.list").as_array();
    EXPECT_GE(users.size(), 3u);
    auto avail = alice.ok("collab.users.available").at("users").as_array();
    bool federated = false;
    for (const auto& u : avail)
        if (u.at("local") == false) federated = true;
    EXPECT_TRUE(federated) << "a user known only to the directory";

    auto ws = alice.ok("workspace.list").as_array();
    ASSERT_EQ(ws.size(), 1u);
    auto wid = id_of(ws[0]);
    auto channels = alice.ok("channel.list", {{"workspace_id", wid}, {"member_of", id_of(me.at("user"))}}).as_array();
    bool pub = false, priv = false, dm = false;
    std::int64_t general = 0;
    // The kind is tested before privacy, so a dm that is also marked private counts as a dm and
    // cannot stand in for a private channel.
    for (const auto& c : channels) {
        if (c.at("kind") == "dm")
            dm = true;
        else if (c.at("is_private") == true)
            priv = true;
        else
            pub = true;
        if (c.at("name") == "general") general = id_of(c);
    }
    EXPECT_TRUE(pub && priv && dm);
    auto msgs = alice.ok("message.list", {{"channel_id", general}, {"limit", 100}}).as_array();
    bool markdown = false, code = false, mermaid = false, reactions = false, pinned = false, thread = false,
         canvas = false;
    // Each flag gathers over the whole feed, so the features may be spread over several messages.
    for (const auto& m : msgs) {
        std::string c(m.at("content").as_string());
        markdown |= c.find("**") != std::string::npos;
        code |= c.find("```cpp") != std::string::npos;
        mermaid |= c.find("```mermaid") != std::string::npos;
        canvas |= c.find("[canvas:") != std::string::npos;
        reactions |= !m.at("reactions").as_array().empty();
        pinned |= m.at("pinned") == true;
        thread |= m.at("reply_count").as_int64() > 0;
    }
    EXPECT_TRUE(markdown && code && mermaid && reactions && pinned && thread && canvas);
    Client bob{server, "bob"};
    auto mentions = bob.ok("mention.list", {{"user_id", id_of(bob.ok("user.me").at("user"))}}).as_array();
    EXPECT_FALSE(mentions.empty());
    EXPECT_FALSE(alice.ok("canvas.list", {{"workspace_id", wid}}).as_array().empty());
}

TEST(BackendBinary, SeedingANonEmptyDatabaseDoesNothing) {
    TempDir dir;
    std::string bin = VORN_BACKEND_BINARY;
    std::string db = (dir.path() / "x.db").string();
    std::string out = (dir.path() / "out.txt").string();
    ASSERT_EQ(std::system((bin + " --db " + db + " --seed --list-users > " + out + " 2>&1").c_str()), 0);
    auto first = read_file(out);
    EXPECT_NE(first.find("alice"), std::string::npos);
    // The shell's > empties the file first, so second holds this run's output alone, with error
    // output included by 2>&1.
    ASSERT_EQ(std::system((bin + " --db " + db + " --seed --list-users > " + out + " 2>&1").c_str()), 0);
    auto second = read_file(out);
    EXPECT_NE(second.find("not empty"), std::string::npos) << second;
    // Same users, not twice.
    auto count = [](const std::string& s) {
        // Counts whole lines. Stepping one character past a match leaves its closing newline free
        // to open the next, so "\nbob\nbob\n" counts 2.
        std::size_t n = 0, pos = 0;
        while ((pos = s.find("\nbob\n", pos)) != std::string::npos) ++n, ++pos;
        return n;
    };
    EXPECT_EQ(count("\n" + second), 1u);
}

TEST(BackendBinary, AcknowledgedWritesSurviveACrash) {
    TempDir dir;
    std::int64_t mid = 0, channel = 0;
    {
        ChildBackend server(dir.path(), {"--seed"});
        Client alice{server, "alice"};
        auto wid = id_of(alice.ok("workspace.list").as_array()[0]);
        channel = id_of(alice.ok("channel.create", {{"workspace_id", wid}, {"name", "crash"}}));
        mid = id_of(alice.ok("message.send", {{"channel_id", channel}, {"content", "acknowledged"}}));
        // SIGKILL leaves the process no chance to flush or close anything, so what is read later
        // must have been stored by the time of the reply.
        server.kill_hard();
    }
    // Started on the same folder without --seed, so the message can come from nowhere but the
    // first run's data.
    ChildBackend again(dir.path(), {});
    Client alice{again, "alice"};
    auto feed = alice.ok("message.list", {{"channel_id", channel}}).as_array();
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(id_of(feed[0]), mid);
}

TEST(BackendBinary, SocketsAreMode0660) {
    TempDir dir;
    ChildBackend server(dir.path(), {});
    for (auto name : {"rpc.sock", "events.sock"}) {
        auto perms = std::filesystem::status(dir.path() / "vorn_assistance" / name).permissions();
        // The mask keeps the nine permission bits, and equality also fails on any access for
        // others.
        EXPECT_EQ(perms & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_write)
            << name;
    }
}

TEST(BackendBinary, UsageErrorsExit2) {
    std::string bin = VORN_BACKEND_BINARY;
    int rc = std::system((bin + " --no-such-option > /dev/null 2>&1").c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked first.
    EXPECT_EQ(WEXITSTATUS(rc), 2);
}

}  // namespace
