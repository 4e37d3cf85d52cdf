// Where the service's and the backend's Unix sockets live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorn {

inline constexpr const char* kSocketDirVariable = "VORN_SOCKET_DIR";
inline constexpr const char* kServiceSubdir = "vorn_assistance";

// VORN_SOCKET_DIR if set and valid UTF-8, else $HOME/vorn/var/sockets, else
// /tmp/vorn/var/sockets; joined with "vorn_assistance/ui.sock".
std::filesystem::path ui_sock_path();
// The environment value if set and valid UTF-8.
std::optional<std::string> utf8_env(const char* name);

}  // namespace vorn
