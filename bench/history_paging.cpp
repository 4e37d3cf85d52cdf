// Paging a channel's history in the reference backend: the same pages of
// message.list (and a filter-only message.search) in a channel of 100,000
// messages and in one of 1,000, through the backend's own call path
// (JSON-RPC text in, JSON text out, no sockets). A page that reads only its
// own rows costs the same in both: the ratio is the figure. A scan of the
// large channel's feed is timed beside them, for scale.
//
//   history_paging [--messages N] [--floor N] [--rounds N]
#include "backend.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Channel {
    std::int64_t id = 0;
    std::vector<std::int64_t> feed;  // main-feed ids, oldest first
};

// Formats in UTC, so the text is the same in any time zone: 61 minutes gives
// 2026-01-01T01:01:00.000Z. Both the stored created_at and the around_time anchors are built here,
// so they share one format.
std::string iso_minute(std::int64_t minutes) {
    std::time_t t = 1767225600 + minutes * 60;  // 2026-01-01T00:00:00Z
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buf;
}

// `count` messages, one in five a thread reply, one a minute.
Channel fill(vb::Db& db, std::int64_t channel_id, std::int64_t user, int count) {
    Channel ch{channel_id, {}};
    // One transaction spans the whole fill, so the database commits once rather than after every
    // insert.
    vb::Tx tx(db);
    for (int i = 0; i < count; ++i) {
        // Messages 4, 9, 14 and so on become replies to the newest main-feed message, so i = 4
        // answers i = 3. With 100,000 messages the feed ends up with 80,000 ids. The empty check
        // guards the back() below.
        bool reply = i % 5 == 4 && !ch.feed.empty();
        std::optional<std::int64_t> thread = reply ? std::optional<std::int64_t>(ch.feed.back()) : std::nullopt;
        std::string text =
            "message " + std::to_string(i) + (i % 50 == 0 ? " https://example.org/" + std::to_string(i) : "");
        db.run("INSERT INTO messages(channel_id, user_id, content, thread_id, created_at) VALUES (?,?,?,?,?)",
               channel_id, user, text, thread, iso_minute(i));
        // The id has to be read before the next insert replaces it. Replies are left out, so an
        // anchor drawn from the feed is a main-feed message.
        if (!reply) ch.feed.push_back(db.last_insert_id());
    }
    tx.commit();
    return ch;
}

struct Rpc {
    vb::Backend& backend;
    vb::Identity ident;
    std::string call(const std::string& method, const std::string& params) {
        std::vector<vb::Event> events;
        // The envelope is joined as plain text, so `params` must already be valid JSON. The events
        // the call produces are dropped with the local vector.
        auto reply = backend.rpc(R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}",
                                 ident, events);
        // A failed call ends the run, so its time can't slip into a median.
        if (reply.find("\"error\"") != std::string::npos) {
            std::fprintf(stderr, "%s failed: %s\n", method.c_str(), reply.c_str());
            std::exit(1);
        }
        return reply;
    }
};

// Messages in a reply (each carries its channel_id once).
int rows_in(const std::string& reply) {
    // Counts occurrences of the key instead of parsing the reply, which keeps this cheap inside
    // the timed call.
    int n = 0;
    for (auto at = reply.find("\"channel_id\":"); at != std::string::npos; at = reply.find("\"channel_id\":", at + 1))
        ++n;
    return n;
}

// Takes its own copy, so sorting leaves the caller's samples alone. An even count yields the upper
// of the two middle values: 300 samples give index 150. `v` must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median microseconds of `rounds` calls; each call's params come from `make`.
double time_calls(int rounds, const std::function<void(int)>& call) {
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        call(i);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return median(us);
}

}  // namespace

int main(int argc, char** argv) {
    int messages = 100000, floor = 1000, rounds = 300;
    // Arguments are read as flag and value pairs. An unknown flag is skipped with its value, and a
    // last flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--messages"))
            messages = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--floor"))
            floor = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::stoi(argv[i + 1]);
    }
    // The process id in the name keeps runs at the same time out of each other's database.
    auto dir = std::filesystem::temp_directory_path() / ("vorn-history-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int status = 0;
    {
        // The enclosing block ends the backend's life before remove_all deletes the directory that
        // holds its database.
        vb::Backend backend({(dir / "backend.db").string(), false});
        Rpc anon{backend, {}};
        anon.call("user.create", R"({"name":"alice"})");
        // Calls from here on carry alice's identity; only her own creation went out with an empty
        // one.
        Rpc rpc{backend, {std::string("alice")}};
        rpc.call("workspace.create", R"({"name":"W","description":""})");
        // The workspace and creator ids are written as 1 because the database is new and each is
        // the first row of its kind.
        auto make_channel = [&](const char* name) {
            auto reply =
                rpc.call("channel.create", std::string(R"({"workspace_id":1,"created_by":1,"name":")") + name + "\"}");
            return boost::json::parse(reply).at("result").at("id").as_int64();
        };
        auto t0 = Clock::now();
        // Rows go straight into the database, not through RPC, and all are written as user 1, so
        // the fill costs no JSON work.
        Channel big = fill(backend.db(), make_channel("big"), 1, messages);
        Channel small = fill(backend.db(), make_channel("small"), 1, floor);
        std::printf("filled %d and %d messages (one in five a thread reply) in %.1f s\n", messages, floor,
                    std::chrono::duration<double>(Clock::now() - t0).count());

        // A fixed seed makes the sequence of random anchors repeat from run to run with the same
        // arguments.
        std::mt19937 rng(7);
        struct Op {
            const char* name;
            // Called again for every timed call, so the random anchors move around the feed
            // instead of hitting one page repeatedly.
            std::function<std::string(const Channel&)> params;  // JSON params for one call
            const char* method = "message.list";
        };
        auto anywhere = [&](const Channel& c) { return c.feed[rng() % c.feed.size()]; };
        auto id_params = [](const Channel& c, const char* anchor, std::int64_t id) {
            return "{\"channel_id\":" + std::to_string(c.id) + ",\"limit\":100,\"" + anchor +
                   "\":" + std::to_string(id) + "}";
        };
        std::vector<Op> ops = {
            {"newest page",
             [](const Channel& c) { return "{\"channel_id\":" + std::to_string(c.id) + ",\"limit\":100}"; }},
            {"before_id, anywhere", [&](const Channel& c) { return id_params(c, "before_id", anywhere(c)); }},
            {"after_id, anywhere", [&](const Channel& c) { return id_params(c, "after_id", anywhere(c)); }},
            {"around_id, anywhere", [&](const Channel& c) { return id_params(c, "around_id", anywhere(c)); }},
            {"first page (before the 50th)", [&](const Channel& c) { return id_params(c, "before_id", c.feed[50]); }},
            {"around_time, anywhere",
             [&](const Channel& c) {
                 // Feed size times 5/4 recovers the message count, which is also the minutes
                 // covered: 80,000 ids give 100,000, and less 200 the minute falls in 0 to 99,799.
                 // The margin leaves later messages to fill the page after the anchor.
                 return "{\"channel_id\":" + std::to_string(c.id) + ",\"limit\":100,\"around_time\":\"" +
                        iso_minute(static_cast<std::int64_t>(rng() % (c.feed.size() * 5 / 4 - 200))) + "\"}";
             }},
            {"search from: in: (no words), next page",
             [&](const Channel& c) {
                 // User 1 wrote every message in the channel, so this filter excludes none of
                 // them.
                 return "{\"channel_ids\":[" + std::to_string(c.id) +
                        "],\"from_user_ids\":[1],\"limit\":20,\"before_id\":" + std::to_string(anywhere(c)) + "}";
             },
             "message.search"},
        };
        std::printf(
            "\n| page (limit 100; search 20) | %d messages, µs | %d messages, µs | ratio | messages per page "
            "|\n|---|---|---|---|---|\n",
            floor, messages);
        double worst = 0;
        for (auto& op : ops) {
            int rows_floor = 0, rows_big = 0;
            // The timed span covers building the params, the call and counting the rows, alike for
            // both channels. The row counts keep the last round's value and show whether the two
            // pages were of comparable size.
            double at_floor =
                time_calls(rounds, [&](int) { rows_floor = rows_in(rpc.call(op.method, op.params(small))); });
            double at_big = time_calls(rounds, [&](int) { rows_big = rows_in(rpc.call(op.method, op.params(big))); });
            // A ratio near 1 means the cost doesn't grow with the channel; the largest over all
            // operations is reported at the end.
            worst = std::max(worst, at_big / at_floor);
            std::printf("| %s | %.0f | %.0f | %.2f | %d, %d |\n", op.name, at_floor, at_big, at_big / at_floor,
                        rows_floor, rows_big);
        }
        // The pattern matches no filled text and starts with a wildcard, so every main-feed row's
        // content must be tested. Being slow, it gets a twentieth of the rounds, at least five:
        // 300 rounds give 15.
        double scan = time_calls(std::max(5, rounds / 20), [&](int) {
            backend.db().scalar(
                "SELECT COUNT(*) FROM messages WHERE channel_id=? AND thread_id IS NULL AND content LIKE ?", big.id,
                "%no such text%");
        });
        // Timed afresh right after the scan, as the divisor for the scan's multiple. This side
        // includes the JSON-RPC work, while the scan queries the database directly.
        double page =
            time_calls(rounds, [&](int) { rpc.call("message.list", id_params(big, "before_id", anywhere(big))); });
        std::printf("\nworst ratio (large / small channel): %.2f\n", worst);
        std::printf("one scan of the large channel's feed: %.0f µs, %.1fx a before_id page there (%.0f µs)\n", scan,
                    scan / page, page);
    }
    std::filesystem::remove_all(dir);
    return status;
}
