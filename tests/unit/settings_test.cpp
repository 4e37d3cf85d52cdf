#include "settings.hpp"
#include "usable_cpus.hpp"

#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vorn::test::ScopedEnv;
using namespace std::chrono_literals;

// Every whole-number setting goes through the one parser: the same values are
// refused, with the same wording, whichever variable holds them.
TEST(Settings, EveryWholeNumberSettingRefusesTheSameValues) {
    for (const char* variable : {"VORN_HTTP_HEADER_TIMEOUT_MS", "VORN_BACKEND_TIMEOUT_MS", "VORN_MAX_CONNECTIONS",
                                 "VORN_SESSION_RETAIN_BYTES", "VORN_WS_PING_PERIOD_MS", "VORN_WS_PONG_WAIT_MS",
                                 "VORN_IO_THREADS"}) {
        for (const char* value : {"", "0", "-5", "25s", "1.5", "99999999999999999999999"}) {
            SCOPED_TRACE(std::string(variable) + "=" + value);
            ScopedEnv setting(variable, value);
            try {
                vorn::settings_from_environment();
                ADD_FAILURE() << "accepted";
            } catch (const vorn::SettingError& error) {
                EXPECT_EQ(error.what(),
                          std::string(variable) + " must be a whole number of at least 1, not \"" + value + "\"");
            }
        }
    }
}

TEST(Settings, DefaultsAndSettings) {
    {
        ScopedEnv dir("VORN_SOCKET_DIR", "/run/s");
        ScopedEnv threads("VORN_IO_THREADS", nullptr);  // a run of the suite may set it for the service
        const vorn::Settings defaults = vorn::settings_from_environment();
        EXPECT_EQ(defaults.dist, std::nullopt);
        EXPECT_EQ(defaults.ui_socket, "/run/s/vorn_assistance/ui.sock");
        EXPECT_EQ(defaults.events_socket, "/run/s/vorn_assistance/events.sock");
        EXPECT_EQ(defaults.rpc_socket, "/run/s/vorn_assistance/rpc.sock");
        EXPECT_FALSE(defaults.dev_auth);
        EXPECT_EQ(defaults.session_retain_bytes, 8u * 1024 * 1024);
        EXPECT_EQ(defaults.heartbeat.ping_period, 25s);
        EXPECT_EQ(defaults.heartbeat.pong_wait, 10s);
        EXPECT_EQ(defaults.limits.backend_timeout, 30s);
        EXPECT_EQ(defaults.io_threads, vorn::usable_cpus());
    }
    {
        ScopedEnv dir("VORN_SOCKET_DIR", "/run/s");
        ScopedEnv name("VORN_UI_SOCKET_NAME", "ui-2.sock");
        EXPECT_EQ(vorn::settings_from_environment().ui_socket, "/run/s/vorn_assistance/ui-2.sock");
    }
    ScopedEnv auth("COLLAB_AUTH_MODE", "dev");
    ScopedEnv retain("VORN_SESSION_RETAIN_BYTES", "4096");
    ScopedEnv ping("VORN_WS_PING_PERIOD_MS", "200");
    ScopedEnv pong("VORN_WS_PONG_WAIT_MS", "100");
    ScopedEnv threads("VORN_IO_THREADS", "15");
    const vorn::Settings set = vorn::settings_from_environment("/srv/dist");
    EXPECT_EQ(set.dist, "/srv/dist");
    EXPECT_TRUE(set.dev_auth);
    EXPECT_EQ(set.session_retain_bytes, 4096u);
    EXPECT_EQ(set.heartbeat.ping_period, 200ms);
    EXPECT_EQ(set.heartbeat.pong_wait, 100ms);
    EXPECT_EQ(set.io_threads, 15u);
    // The start-up line shows what is in effect.
    const std::string line = vorn::describe(set);
    for (const char* shown : {"dist=/srv/dist", "COLLAB_AUTH_MODE=dev", "VORN_SESSION_RETAIN_BYTES=4096",
                              "VORN_WS_PING_PERIOD_MS=200", "VORN_WS_PONG_WAIT_MS=100", "VORN_BACKEND_TIMEOUT_MS=30000",
                              "VORN_IO_THREADS=15"})
        EXPECT_NE(line.find(shown), std::string::npos) << shown << " in " << line;
}

TEST(Settings, IoThreadsHaveABound) {
    ScopedEnv threads("VORN_IO_THREADS", "100000");
    try {
        vorn::settings_from_environment();
        ADD_FAILURE() << "accepted";
    } catch (const vorn::SettingError& error) {
        EXPECT_EQ(error.what(), std::string("VORN_IO_THREADS must be at most 1024, not \"100000\""));
    }
}

// COLLAB_AUTH_MODE opens the development mode only when it is exactly "dev".
TEST(Settings, DevelopmentModeNeedsExactlyDev) {
    for (const auto& [value, dev] : {std::pair{"dev", true}, {"DEV", false}, {"dev ", false}, {"", false}, {"prod", false}}) {
        ScopedEnv auth("COLLAB_AUTH_MODE", value);
        EXPECT_EQ(vorn::settings_from_environment().dev_auth, dev) << '"' << value << '"';
    }
}

TEST(Settings, HelpListsEveryVariable) {
    const std::string help = vorn::environment_help();
    for (const char* variable :
         {"VORN_SOCKET_DIR", "HOME", "COLLAB_AUTH_MODE", "SPDLOG_LEVEL", "VORN_SESSION_RETAIN_BYTES",
          "VORN_BACKEND_TIMEOUT_MS", "VORN_HTTP_HEADER_TIMEOUT_MS", "VORN_HTTP_BODY_TIMEOUT_MS",
          "VORN_HTTP_IDLE_TIMEOUT_MS", "VORN_HTTP_SEND_TIMEOUT_MS", "VORN_MAX_CONNECTIONS", "VORN_WS_PING_PERIOD_MS",
          "VORN_WS_PONG_WAIT_MS", "NOTIFY_SOCKET", "VORN_UI_SOCKET_NAME", "VORN_DRAIN_TIMEOUT_MS",
          "VORN_GOING_AWAY_WINDOW_MS", "VORN_IO_THREADS"})
        EXPECT_NE(help.find(variable), std::string::npos) << variable;
}

}  // namespace
