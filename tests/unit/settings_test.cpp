#include "config/settings.hpp"
#include "config/settings_table.hpp"
#include "config/usable_cpus.hpp"

#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

using vorn::test::ScopedEnv;
using namespace std::chrono_literals;

// Every whole-number setting goes through the one parser: the same values are
// refused, with the same wording, whichever variable holds them.
TEST(Settings, EveryWholeNumberSettingRefusesTheSameValues) {
    std::size_t checked = 0;
    for (const auto& row : vorn::setting_rows()) {
        // These three take text; the rows without a parser are read elsewhere.
        if (!row.parse || row.name == "COLLAB_AUTH_MODE" || row.name == "SPDLOG_LEVEL" ||
            row.name == "VORN_FRAME_ANCESTORS")
            continue;
        ++checked;
        const std::string variable(row.name);
        for (const char* value : {"", "0", "-5", "25s", " 30", "1.5", "99999999999999999999999"}) {
            SCOPED_TRACE(variable + "=" + value);
            ScopedEnv setting(variable.c_str(), value);
            try {
                vorn::settings_from_environment();
                ADD_FAILURE() << "accepted";
            } catch (const vorn::SettingError& error) {
                EXPECT_EQ(error.what(), variable + " must be a whole number of at least 1, not \"" + value + "\"");
            }
        }
    }
    EXPECT_GE(checked, 15u);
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
        EXPECT_EQ(defaults.all_sessions_retain_bytes, 512u * 1024 * 1024);
        EXPECT_EQ(defaults.session_grace, 30s);
        EXPECT_EQ(defaults.presence_lease, 60s);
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
    ScopedEnv grace("VORN_SESSION_GRACE_MS", "300");
    ScopedEnv ping("VORN_WS_PING_PERIOD_MS", "200");
    ScopedEnv pong("VORN_WS_PONG_WAIT_MS", "100");
    ScopedEnv threads("VORN_IO_THREADS", "15");
    const vorn::Settings set = vorn::settings_from_environment("/srv/dist");
    EXPECT_EQ(set.dist, "/srv/dist");
    EXPECT_TRUE(set.dev_auth);
    EXPECT_EQ(set.session_retain_bytes, 4096u);
    EXPECT_EQ(set.session_grace, 300ms);
    EXPECT_EQ(set.heartbeat.ping_period, 200ms);
    EXPECT_EQ(set.heartbeat.pong_wait, 100ms);
    EXPECT_EQ(set.io_threads, 15u);
    // The start-up line shows what is in effect.
    const std::string line = vorn::describe(set);
    for (const char* shown :
         {"dist=/srv/dist", "COLLAB_AUTH_MODE=dev", "VORN_SESSION_RETAIN_BYTES=4096", "VORN_WS_PING_PERIOD_MS=200",
          "VORN_WS_PONG_WAIT_MS=100", "VORN_BACKEND_TIMEOUT_MS=30000", "VORN_IO_THREADS=15"})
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
    for (const auto& [value, dev] :
         {std::pair{"dev", true}, {"DEV", false}, {"dev ", false}, {"", false}, {"prod", false}}) {
        ScopedEnv auth("COLLAB_AUTH_MODE", value);
        EXPECT_EQ(vorn::settings_from_environment().dev_auth, dev) << '"' << value << '"';
    }
}

// --help and the start line come from the table: every row is in the help
// with its default, and every row with a value is on the start line.
TEST(Settings, HelpAndStartLineShowEveryRow) {
    const std::string help = vorn::environment_help();
    const std::string line = vorn::describe(vorn::settings_from_environment());
    for (const auto& row : vorn::setting_rows()) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_NE(help.find("  " + std::string(row.name) + " "), std::string::npos);
        EXPECT_NE(help.find("[" + vorn::default_text(row) + "]"), std::string::npos);
        if (row.show) EXPECT_NE(line.find(" " + std::string(row.name) + "="), std::string::npos) << line;
    }
    // A default comes from the member's initialiser.
    const std::size_t pong = help.find("VORN_WS_PONG_WAIT_MS ");
    ASSERT_NE(pong, std::string::npos);
    EXPECT_EQ(help.substr(help.find('\n', pong) - 8, 8), " [10000]") << help;
}

// The setting names in the first column of the tables under `heading` of a
// Markdown file: every `NAME` in capitals there.
std::set<std::string> documented_settings(const std::filesystem::path& file, std::string_view heading) {
    std::ifstream in(file);
    EXPECT_TRUE(in) << file;
    std::set<std::string> names;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## ")) inside = line == heading;
        if (!inside || !line.starts_with("| ")) continue;
        const std::string cell = line.substr(2, line.find(" |", 1) - 2);
        static const std::regex kName("`([A-Z][A-Z0-9_]*)`");
        for (std::sregex_iterator match(cell.begin(), cell.end(), kName), end; match != end; ++match)
            names.insert((*match)[1]);
    }
    return names;
}

// The configuration tables of the docs name exactly the table's settings.
// The pages' frame-ancestors: any source list, but nothing that would end
// the directive (and add one of its own) or the header.
TEST(Settings, FrameAncestorsTakeASourceListOnly) {
    ScopedEnv dir("VORN_SOCKET_DIR", "/run/s");
    EXPECT_EQ(vorn::settings_from_environment().frame_ancestors, "'self'");
    {
        ScopedEnv ancestors("VORN_FRAME_ANCESTORS", "'self' https://shell.example");
        EXPECT_EQ(vorn::settings_from_environment().frame_ancestors, "'self' https://shell.example");
    }
    for (const char* value : {"", "  ", "'self'; script-src *", "'self', https://x", "'self'\r\nSet-Cookie: a=b"}) {
        SCOPED_TRACE(value);
        ScopedEnv ancestors("VORN_FRAME_ANCESTORS", value);
        EXPECT_THROW(vorn::settings_from_environment(), vorn::SettingError);
    }
}

TEST(Settings, DocsNameExactlyTheTablesSettings) {
    std::set<std::string> rows;
    for (const auto& row : vorn::setting_rows()) rows.emplace(row.name);
    const std::filesystem::path root = VORN_SOURCE_DIR;
    EXPECT_EQ(documented_settings(root / "docs/operating.md", "## What each setting does"), rows);
    auto operating = documented_settings(root / "docs/operating.md", "## Settings");
    // The packaged unit's own variable: it becomes the command line.
    EXPECT_EQ(operating.erase("VORN_UI_OPTIONS"), 1u);
    EXPECT_EQ(operating, rows);
}

}  // namespace
