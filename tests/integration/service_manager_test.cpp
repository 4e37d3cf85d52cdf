// What a service manager sees of the real binary: readiness only once the
// socket serves, and the version it reports.
#include "support/notify_receiver.hpp"
#include "support/service_process.hpp"
#include "support/unix_http.hpp"
#include "version.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn::test;
namespace fs = std::filesystem;

// The binary is started with NOTIFY_SOCKET naming the test's own receiver, and its socket is tried
// as soon as READY=1 arrives, without polling, so an early message would show. The second test
// holds the command line and the manifest to the same vorn::kVersion.
TEST(ServiceManager, ReadyOnlyOnceTheSocketServes) {
    TempDir dir;
    // Has to exist before the child starts, or its message would find no receiver.
    NotifyReceiver manager((dir.path() / "notify").string());
    ChildProcess process(
        ProcessOptions{.env = {{"VORN_SOCKET_DIR", dir.path().string()}, {"NOTIFY_SOCKET", manager.name()}}});
    EXPECT_EQ(manager.receive(), "READY=1") << process.stdout_text() << process.stderr_text();
    const fs::path socket = dir.path() / "vorn_assistance/ui.sock";
    EXPECT_TRUE(fs::is_socket(socket));
    const auto reply = http_get(socket, "/health");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_NE(reply.body.find("\"version\":\"" + std::string(vorn::kVersion) + "\""), std::string::npos) << reply.body;
}

TEST(ServiceManager, VersionIsTheOneTheDocumentsReport) {
    ChildProcess version(ProcessOptions{.args = {"--version"}});
    EXPECT_EQ(version.wait_exit(), 0);
    // Compared whole, so any further output fails.
    EXPECT_EQ(version.stdout_text(), "vorn_assistance_ui " + std::string(vorn::kVersion) + "\n");

    ServiceProcess service;
    EXPECT_NE(
        http_get(service.ui_socket(), "/manifest").body.find("\"version\":\"" + std::string(vorn::kVersion) + "\""),
        std::string::npos);
}

}  // namespace
