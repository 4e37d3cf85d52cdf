// Readiness notification to the service manager (systemd's Type=notify).
//
// The protocol is one datagram of "KEY=value" lines sent to the Unix socket
// named by $NOTIFY_SOCKET (a name beginning with '@' is in the abstract
// namespace). It is small and stable, so it is spoken here directly rather
// than through libsystemd.
#pragma once

#include <string_view>
#include <system_error>

namespace vorn::systemd {

// Sends `state` (for example "READY=1") to $NOTIFY_SOCKET. Without that
// variable there is no service manager listening and nothing is sent.
std::error_code notify(std::string_view state);

// notify("READY=1"), with a WARN line when the message cannot be delivered:
// the service keeps running, and the manager's start timeout decides.
void notify_ready();

}  // namespace vorn::systemd
