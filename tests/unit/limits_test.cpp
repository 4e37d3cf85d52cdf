/*
 * Checks the limits that settings_from_environment builds from environment variables: the
 * defaults, the values set, and the refusal of malformed ones. Each call reads the environment
 * afresh, so a test puts its variables in place first and then calls.
 */
#include "config/settings.hpp"

#include "support/scoped_env.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using vorn::test::ScopedEnv;
using namespace std::chrono_literals;

TEST(Limits, DefaultsAndSettings) {
    {
        // Read before this test sets anything. A limit variable already set in the environment of
        // the test run would make these checks fail.
        const vorn::Limits defaults = vorn::settings_from_environment().limits;
        EXPECT_EQ(defaults.header_timeout, 30s);
        EXPECT_EQ(defaults.body_timeout, 60s);
        EXPECT_EQ(defaults.idle_timeout, 75s);
        EXPECT_EQ(defaults.send_timeout, 60s);
        EXPECT_EQ(defaults.backend_timeout, 30s);
        EXPECT_EQ(defaults.shortest_client_timeout(), 30s);
        EXPECT_EQ(defaults.drain_timeout, 25s);
        EXPECT_EQ(defaults.going_away_window, 10s);
        EXPECT_EQ(defaults.backend_reply_max_bytes, std::size_t{256} << 20);
        EXPECT_EQ(defaults.request_body_memory_bytes, std::size_t{256} << 20);
        EXPECT_EQ(defaults.dist_file_max_bytes, std::size_t{64} << 20);
        rlimit descriptors{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
        // Seven eighths of the soft descriptor limit, but at least 16: a limit of 1024 gives 896.
        // Dividing first keeps a huge limit from overflowing.
        EXPECT_EQ(defaults.max_connections, std::max<std::size_t>(16, descriptors.rlim_cur / 8 * 7));
    }
    ScopedEnv header("VORN_HTTP_HEADER_TIMEOUT_MS", "250");
    ScopedEnv idle("VORN_HTTP_IDLE_TIMEOUT_MS", "100");
    ScopedEnv backend("VORN_BACKEND_TIMEOUT_MS", "1500");
    // Below the default's floor of 16, and still taken as given.
    ScopedEnv cap("VORN_MAX_CONNECTIONS", "12");
    ScopedEnv drain("VORN_DRAIN_TIMEOUT_MS", "4000");
    ScopedEnv window("VORN_GOING_AWAY_WINDOW_MS", "300");
    ScopedEnv reply("VORN_BACKEND_REPLY_MAX_BYTES", "4096");
    ScopedEnv bodies("VORN_REQUEST_BODY_MEMORY_BYTES", "8192");
    ScopedEnv files("VORN_DIST_FILE_MAX_BYTES", "1024");
    const vorn::Limits set = vorn::settings_from_environment().limits;
    EXPECT_EQ(set.header_timeout, 250ms);
    EXPECT_EQ(set.idle_timeout, 100ms);
    // Not set above, so it keeps its default beside the changed ones.
    EXPECT_EQ(set.body_timeout, 60s);
    EXPECT_EQ(set.backend_timeout, 1500ms);
    EXPECT_EQ(set.max_connections, 12u);
    EXPECT_EQ(set.drain_timeout, 4000ms);
    EXPECT_EQ(set.going_away_window, 300ms);
    EXPECT_EQ(set.backend_reply_max_bytes, 4096u);
    EXPECT_EQ(set.request_body_memory_bytes, 8192u);
    EXPECT_EQ(set.dist_file_max_bytes, 1024u);
    // Now the idle timeout, 100ms, is the shortest; among the defaults it was the header timeout.
    EXPECT_EQ(set.shortest_client_timeout(), 100ms);
}

// An empty variable counts as invalid, not as unset. Units, leading spaces, fractions, zero,
// negatives and numbers beyond 64 bits are refused too.
TEST(Limits, InvalidValuesNameTheirVariable) {
    for (const char* value : {"", "0", "-5", "30s", " 30", "1.5", "99999999999999999999999"}) {
        SCOPED_TRACE(value);
        ScopedEnv setting("VORN_HTTP_SEND_TIMEOUT_MS", value);
        try {
            vorn::settings_from_environment();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // The message must name the variable, so that whoever set it can find it.
            EXPECT_NE(std::string(error.what()).find("VORN_HTTP_SEND_TIMEOUT_MS"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
