// Presence that survives a crash. Each instance of the service names itself
// in its presence reports and renews, every third of a lease, its lease on
// the users it holds sessions for ("presence.lease"). Its first lease, at
// start, is "fresh" and lists nobody: the backend then takes the users an
// earlier run of the same instance left online (killed with -9, say) offline
// at once. An instance that never comes back stops renewing, and its users
// go offline when its lease runs out. A backend without the method answers
// an error, which is ignored: presence then works as before.
// docs/backend-contract.md has the backend's side.
#pragma once

#include "app_state.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::live {

// What names this instance to the backend: "<host name>:<socket path>",
// the same across restarts and different for each instance on a host.
std::string instance_name(std::string_view host, const std::filesystem::path& ui_socket);
// instance_name of this host.
std::string this_instance(const std::filesystem::path& ui_socket);

// Renews the lease every third of `lease` for the life of the process.
void start_presence_lease(boost::asio::any_io_executor executor, std::shared_ptr<AppState> app,
                          std::chrono::milliseconds lease);

}  // namespace vorn::live
