// Paging a channel's history (message.list's anchors) and searching by
// filters alone (message.search without words), through rpc.sock.
#include "backend_harness.hpp"

#include <gtest/gtest.h>

using namespace vbt;

namespace {

constexpr int kInvalidParams = -32602;

std::int64_t id_of(const json::value& v) { return v.at("id").as_int64(); }

// Keeps the order of the reply, so comparing the result with an expected vector checks the sorting
// along with the contents.
std::vector<std::int64_t> ids_of(const json::value& list) {
    std::vector<std::int64_t> out;
    for (const auto& m : list.as_array()) out.push_back(id_of(m));
    return out;
}

// alice sets the scene and bob does the reading: list() and search() both call as bob, so what
// they return is also subject to what he may see. Messages are sent through send(), whose returned
// ids serve as anchors and expected results. Each test gets its own backend.
class HistoryTest : public ::testing::Test {
protected:
    // Must stay above server, so that the directory is removed only after the backend using it has
    // been destroyed.
    TempDir dir;
    std::unique_ptr<InProcessBackend> server;
    std::int64_t alice = 0, bob = 0, ws = 0, general = 0, empty = 0, secret = 0;

    void SetUp() override {
        server = std::make_unique<InProcessBackend>(dir.path(), false);
        alice = id_of(anon().ok("user.create", {{"name", "alice"}}));
        bob = id_of(as("alice").ok("user.create", {{"name", "bob"}}));
        ws = id_of(as("alice").ok("workspace.create", {{"name", "W"}, {"description", ""}}));
        general = channel("general", false);
        empty = channel("empty", false);
        secret = channel("secret", true);
        // bob joins general only. He is in neither of the other two, yet the tests expect him to
        // read empty, which is public, and to get nothing from secret, which is private.
        as("bob").ok("channel.member.add", {{"channel_id", general}, {"user_id", bob}});
    }

    std::int64_t channel(const std::string& name, bool is_private) {
        return id_of(
            as("alice").ok("channel.create",
                           {{"workspace_id", ws}, {"name", name}, {"is_private", is_private}, {"created_by", alice}}));
    }
    std::int64_t send(const std::string& user, std::int64_t uid, std::int64_t ch, const std::string& text,
                      json::object extra = {}) {
        json::object p{{"channel_id", ch}, {"user_id", uid}, {"content", text}};
        // Copied in last, so a key in extra replaces a default of the same name; the tests use it
        // for thread_id and attachment_ids.
        for (const auto& kv : extra) p[kv.key()] = kv.value();
        return id_of(as(user).ok("message.send", std::move(p)));
    }
    // Takes the anchor by value because it adds the channel and the limit to it. An empty anchor
    // asks for the newest page.
    std::vector<std::int64_t> list(std::int64_t ch, json::object anchor, std::int64_t limit) const {
        anchor["channel_id"] = ch;
        anchor["limit"] = limit;
        return ids_of(as("bob").ok("message.list", std::move(anchor)));
    }
    std::vector<std::int64_t> search(json::object params) const {
        params["workspace_id"] = ws;
        return ids_of(as("bob").ok("message.search", std::move(params)));
    }
    Client as(const std::string& user) const { return Client{*server, user}; }
    Client anon() const { return Client{*server, std::nullopt}; }
};

// The half-open range [from, to): slice(feed, 20, 30) holds the last ten of thirty. Bounds are not
// checked, so from <= to <= v.size() must hold.
std::vector<std::int64_t> slice(const std::vector<std::int64_t>& v, std::size_t from, std::size_t to) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

// 30 feed messages with thread replies between them: every anchor returns
// feed messages only, oldest first, and stops cleanly at both ends.
TEST_F(HistoryTest, ListPagesAroundEveryAnchorAndStopsAtBothEnds) {
    std::vector<std::int64_t> feed;
    for (int i = 0; i < 30; ++i) {
        feed.push_back(send("bob", bob, general, "m" + std::to_string(i)));
        // A reply follows messages 0, 3, 6 and so on up to 27, so the ids in feed have gaps, and a
        // page that counted replies would come out wrong.
        if (i % 3 == 0) send("bob", bob, general, "reply", {{"thread_id", feed.back()}});
    }
    struct Case {
        const char* name;
        json::object anchor;
        std::vector<std::int64_t> expected;
    };
    // before_id and after_id leave the anchor itself out. around_id with a limit of 10 gives up to
    // five messages before the anchor, then up to five from it onwards: feed[15] gives 10 to 19.
    // At an end the missing half is not made up, so feed[0] gives five messages and feed[29] six.
    // feed[15] + 1 is the reply sent right after feed[15]; it is not in the feed itself, so the
    // page is 11 to 15, then 16 to 20.
    std::vector<Case> cases = {
        {"newest page", {}, slice(feed, 20, 30)},
        {"page before the newest", {{"before_id", feed[20]}}, slice(feed, 10, 20)},
        {"first page is short", {{"before_id", feed[4]}}, slice(feed, 0, 4)},
        {"before the first message", {{"before_id", feed[0]}}, {}},
        {"oldest page", {{"after_id", 0}}, slice(feed, 0, 10)},
        {"after_id pages forward", {{"after_id", feed[9]}}, slice(feed, 10, 20)},
        {"since_id is after_id", {{"since_id", feed[9]}}, slice(feed, 10, 20)},
        {"last page is short", {{"after_id", feed[26]}}, slice(feed, 27, 30)},
        {"after the newest message", {{"after_id", feed[29]}}, {}},
        {"around the middle", {{"around_id", feed[15]}}, slice(feed, 10, 20)},
        {"around the first", {{"around_id", feed[0]}}, slice(feed, 0, 5)},
        {"around the newest", {{"around_id", feed[29]}}, slice(feed, 24, 30)},
        {"around a thread reply: its place in the feed", {{"around_id", feed[15] + 1}}, slice(feed, 11, 21)},
    };
    for (const auto& c : cases) EXPECT_EQ(list(general, c.anchor, 10), c.expected) << c.name;

    // A deleted anchor still marks its place.
    as("bob").ok("message.delete", {{"id", feed[15]}});
    // The deleted message takes up no slot: 10 to 14 come before its place, and 16 to 20 after it,
    // one further than when it was still there.
    std::vector<std::int64_t> without = slice(feed, 10, 15);
    for (auto id : slice(feed, 16, 21)) without.push_back(id);
    EXPECT_EQ(list(general, {{"around_id", feed[15]}}, 10), without) << "around a deleted message";
    // Three messages back from the deleted one are 12, 13 and 14.
    EXPECT_EQ(list(general, {{"before_id", feed[15]}}, 3), slice(feed, 12, 15)) << "before a deleted message";

    // Every anchor in an empty channel gives an empty page.
    for (const auto& anchor : std::vector<json::object>{{},
                                                        {{"before_id", feed[5]}},
                                                        {{"after_id", 0}},
                                                        {{"around_id", feed[5]}},
                                                        {{"around_time", "2000-01-01"}}})
        EXPECT_TRUE(list(empty, anchor, 10).empty()) << json::serialize(anchor);

    // Replies are asked for explicitly.
    auto with_replies = list(general, {{"after_id", 0}, {"include_replies", true}}, 4);
    // Replies count towards the limit: the four are message 0, its reply, then messages 1 and 2.
    // The reply's id is feed[0] + 1 because it was the next message sent.
    EXPECT_EQ(with_replies, (std::vector<std::int64_t>{feed[0], feed[0] + 1, feed[1], feed[2]}));
}

TEST_F(HistoryTest, AroundTimeOpensAtTheFirstMessageOfThatTime) {
    std::vector<std::int64_t> feed;
    std::vector<std::string> times;
    for (int i = 0; i < 12; ++i) feed.push_back(send("bob", bob, general, "t" + std::to_string(i)));
    // A limit of 100 is more than the 12 messages, and the list runs oldest first, so times[i]
    // belongs to feed[i]. The index arithmetic below depends on that.
    auto stored = as("bob").ok("message.list", {{"channel_id", general}, {"limit", 100}});
    for (const auto& m : stored.as_array()) times.push_back(std::string(m.at("created_at").as_string()));
    // Before every message: the oldest page; after all: the newest.
    EXPECT_EQ(list(general, {{"around_time", "2000-01-01"}}, 4), slice(feed, 0, 2));
    // A time past the end gives a full page of the four newest. A time before the start gives only
    // the second half of the page, messages 0 and 1.
    EXPECT_EQ(list(general, {{"around_time", "2999-12-31T23:59:59Z"}}, 4), slice(feed, 8, 12));
    // At a message's own time: the page is around the first message of that
    // time (messages sent within one millisecond share it).
    auto page = list(general, {{"around_time", times[7]}}, 4);
    // Stops the test here if the page is empty, as back() on an empty vector is undefined
    // behaviour.
    ASSERT_FALSE(page.empty());
    // The timestamps share one format, so comparing them as text orders them by time. The search
    // can't run off the end, since times[7] matches itself at the latest.
    auto first_at = std::find_if(times.begin(), times.end(), [&](const std::string& t) { return t >= times[7]; });
    auto first = feed[static_cast<std::size_t>(first_at - times.begin())];
    EXPECT_NE(std::find(page.begin(), page.end(), first), page.end());
    // With a limit of 4 the page holds up to two messages before the first one of that time, that
    // one, and the next. If no earlier message shares the time, these are messages 5 to 8, and the
    // page ends at feed[8].
    EXPECT_EQ(page.back(), feed[std::min<std::size_t>(static_cast<std::size_t>(first_at - times.begin()) + 1, 11)]);

    // In turn: a word, a day that February lacks, an hour past 23, a time without a zone, and a
    // fraction of ten digits. A bare date is fine, as the calls above show.
    for (const char* bad :
         {"yesterday", "2027-02-30", "2027-01-01T25:00:00Z", "2027-01-01T10:00:00", "2027-01-01T10:00:00.1234567890Z"})
        EXPECT_EQ(as("bob").err("message.list", {{"channel_id", general}, {"around_time", bad}}), kInvalidParams)
            << bad;
    // Two anchors in one request are refused, even when they would enclose a sensible range.
    EXPECT_EQ(as("bob").err("message.list", {{"channel_id", general}, {"before_id", feed[3]}, {"after_id", feed[1]}}),
              kInvalidParams);
}

// Filters without words: each alone and together, newest first, in pages,
// over what the caller may see.
TEST_F(HistoryTest, SearchByFiltersAloneNewestFirstInPages) {
    // The upload comes first because the message refers to the attachment by its id.
    auto file = id_of(as("bob").ok("attachment.upload", {{"filename", "a.txt"}, {"data", "aGk="}}));
    auto with_file = send("bob", bob, general, "", {{"attachment_ids", json::array{file}}});
    auto link = send("alice", alice, general, "see https://example.org/x");
    auto pinned = send("alice", alice, general, "keep this");
    as("alice").ok("message.pin", {{"id", pinned}});
    auto in_empty = send("alice", alice, empty, "elsewhere http://example.org");
    // Both a link and a thread reply: unlike message.list by default, a search returns replies
    // too.
    auto reply = send("bob", bob, general, "a reply with https://x.example", {{"thread_id", link}});
    // The id is dropped on purpose, since no search by bob may return this message.
    send("alice", alice, secret, "hidden https://example.org");  // bob is not a member
    std::vector<std::int64_t> bobs;
    for (int i = 0; i < 5; ++i) bobs.push_back(send("bob", bob, general, "bob " + std::to_string(i)));

    struct Case {
        const char* name;
        json::object params;
        std::vector<std::int64_t> expected;
    };
    // Expected ids run from newest to oldest, the reverse of the order of sending above. Naming a
    // channel that bob can't see gives an empty result and not an error, and so does a search with
    // neither words nor filters.
    std::vector<Case> cases = {
        {"from", {{"from_user_ids", json::array{alice}}}, {in_empty, pinned, link}},
        {"in", {{"channel_ids", json::array{empty}}}, {in_empty}},
        {"channel_id", {{"channel_id", empty}}, {in_empty}},
        {"has file", {{"has_file", true}}, {with_file}},
        {"has link, replies included, hidden channel left out", {{"has_link", true}}, {reply, in_empty, link}},
        {"is pinned", {{"is_pinned", true}}, {pinned}},
        {"from and in together",
         {{"from_user_ids", json::array{alice}}, {"channel_ids", json::array{general}}},
         {pinned, link}},
        {"a hidden channel named", {{"channel_ids", json::array{secret}}}, {}},
        {"created before the epoch of this test",
         {{"created_before", "2000-01-01"}, {"from_user_ids", json::array{bob}}},
         {}},
        {"created from then on", {{"created_from", "2000-01-01"}, {"is_pinned", true}}, {pinned}},
        {"words and a filter",
         {{"query", "bob"}, {"from_user_ids", json::array{bob}}, {"sort", "newest"}},
         {bobs[4], bobs[3], bobs[2], bobs[1], bobs[0]}},
        {"neither words nor filters", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.params), c.expected) << c.name;

    // Pages of two, newest first, until the last.
    std::vector<std::int64_t> all;
    // bob sent seven messages, so pages of two come as 2, 2, 2 and 1, and the short fourth page
    // ends the loop. The limit of ten rounds keeps the test from hanging if the paging ever stops
    // moving on.
    json::object page{{"from_user_ids", json::array{bob}}, {"limit", 2}};
    for (int n = 0; n < 10; ++n) {
        auto got = search(page);
        all.insert(all.end(), got.begin(), got.end());
        if (got.size() < 2) break;
        // Results run newest first, so the last id is the oldest seen so far. The next page starts
        // below it without repeating it.
        page["before_id"] = got.back();
    }
    EXPECT_EQ(all, (std::vector<std::int64_t>{bobs[4], bobs[3], bobs[2], bobs[1], bobs[0], reply, with_file}));

    // Sorting by relevance needs words to rank by, so it is refused for a search by filters alone.
    EXPECT_EQ(as("bob").err("message.search", {{"has_file", true}, {"sort", "relevance"}}), kInvalidParams);
    // The reverse restriction: before_id pages through searches by filters and is refused once
    // there are words.
    EXPECT_EQ(as("bob").err("message.search", {{"query", "bob"}, {"before_id", bobs[2]}}), kInvalidParams);
    // A time that can't be read fails the whole search; it is not ignored in favour of the valid
    // filter beside it.
    EXPECT_EQ(as("bob").err("message.search", {{"is_pinned", true}, {"created_from", "soon"}}), kInvalidParams);
}

}  // namespace
