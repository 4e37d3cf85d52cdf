// The live route against RFC 6455, through two independent strict clients:
// Debian's python3-websockets and npm's ws each run the table of cases in
// tests/conformance/websocket_cases.json (each case says why it answers as
// it does, the ones refused by design among them) and check every frame the
// service sends. Here: both pass the whole table, and the messages the
// table expects to reach the backend did so, once per client.
#include "integration/live_fixture.hpp"

#include "support/child_process.hpp"

#include <boost/json/parse.hpp>

#include <fstream>
#include <sstream>

namespace {

using namespace vorn::test;
using namespace vorn::test::live;
using namespace std::chrono_literals;

const std::filesystem::path kConformance = std::filesystem::path(VORN_SOURCE_DIR) / "tests" / "conformance";

boost::json::value cases() {
    std::ifstream file(kConformance / "websocket_cases.json");
    std::stringstream text;
    text << file.rdbuf();
    return boost::json::parse(text.str());
}

struct Client {
    const char* name;
    std::string binary;
    std::vector<std::string> args;
};

TEST_F(LiveEvents, BothStrictClientsPassTheWholeTable) {
    start({{"COLLAB_AUTH_MODE", "dev"}});
    const auto table = (kConformance / "websocket_cases.json").string();
    const std::vector<Client> clients = {
        // Debian's interpreter, whose packages hold python3-websockets (a PATH may name another).
        {"python3-websockets",
         "/usr/bin/python3",
         {(kConformance / "websocket_client.py").string(), ui().string(), table}},
        {"ws", "/usr/bin/env", {"node", (kConformance / "websocket_client.mjs").string(), ui().string(), table}},
    };
    for (const auto& client : clients) {
        ChildProcess run(ProcessOptions{.args = client.args, .binary = client.binary});
        const auto status = run.wait_exit(300s);
        EXPECT_EQ(status, 0) << client.name << ":\n" << run.stdout_text() << run.stderr_text();
        EXPECT_EQ(run.stdout_text().find("FAIL"), std::string::npos) << client.name << ":\n" << run.stdout_text();
    }

    std::vector<std::uint64_t> relayed;
    const auto all = cases();
    for (const auto& c : all.at("cases").as_array())
        if (const auto* channel = c.at("expect").as_object().if_contains("relayed_channel"))
            relayed.push_back(channel->to_number<std::uint64_t>());
    ASSERT_FALSE(relayed.empty());
    ASSERT_TRUE(wait_for_calls("typing.relay", relayed.size() * clients.size()));
    const auto relays = calls("typing.relay");
    for (const auto channel : relayed) {
        const auto named = R"("channel_id":)" + std::to_string(channel) + ",";
        EXPECT_EQ(std::count_if(relays.begin(), relays.end(),
                                [&](const auto& r) { return r.find(named) != std::string::npos; }),
                  static_cast<std::ptrdiff_t>(clients.size()))
            << "channel " << channel;
    }
    EXPECT_EQ(relays.size(), relayed.size() * clients.size());
    ASSERT_TRUE(wait_for_open_sockets(0));
}

}  // namespace
