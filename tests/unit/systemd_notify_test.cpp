// The readiness message to the service manager, over a real datagram socket.
#include "systemd_notify.hpp"
#include "support/notify_receiver.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

using namespace vorn::test;

TEST(SystemdNotify, DeliversToAPathOrAnAbstractName) {
    TempDir dir;
    // Abstract names live in a kernel namespace, not under the temporary directory, so the process
    // id keeps parallel runs from colliding.
    const std::string names[] = {(dir.path() / "notify").string(), "@vorn-notify-test-" + std::to_string(::getpid())};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Must exist before notify() runs, since a datagram to a name with no bound socket fails,
        // as the last test expects.
        NotifyReceiver receiver(name);
        ScopedEnv env("NOTIFY_SOCKET", name.c_str());
        EXPECT_EQ(vorn::systemd::notify("READY=1"), std::error_code{});
        EXPECT_EQ(receiver.receive(), "READY=1");
    }
}

TEST(SystemdNotify, WithoutAManagerNothingIsSent) {
    // The cast gives both elements one type; a bare nullptr beside "" would not deduce.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv env("NOTIFY_SOCKET", value);
        EXPECT_EQ(vorn::systemd::notify("READY=1"), std::error_code{});
    }
}

TEST(SystemdNotify, ReportsAnAddressItCannotUse) {
    TempDir dir;
    const std::string cases[] = {
        "relative/notify",                         // neither a path nor an abstract name
        "/" + std::string(200, 'x'),               // longer than a socket address holds
        (dir.path() / "nobody-listens").string(),  // no socket there
    };
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        ScopedEnv env("NOTIFY_SOCKET", name.c_str());
        EXPECT_NE(vorn::systemd::notify("READY=1"), std::error_code{});
    }
}

}  // namespace
