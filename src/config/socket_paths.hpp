// Where the service's and the backend's Unix sockets live. The environment is
// read at every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr const char* kSocketDirVariable = "VORN_SOCKET_DIR";
inline constexpr const char* kServiceSubdir = "vorn_assistance";
// The name of the service's own socket in the service folder: one per
// instance when several run on one host (ui-1.sock, ui-2.sock, ...).
inline constexpr const char* kSocketNameVariable = "VORN_UI_SOCKET_NAME";
inline constexpr const char* kDefaultSocketName = "ui.sock";

// The socket directory: VORN_SOCKET_DIR if set and valid UTF-8, else
// $HOME/vorn/var/sockets, else <home_fallback>/vorn/var/sockets. Kept in two
// pieces because the service's own sockets join them as paths and the RPC
// socket as plain text, and the two differ for empty or "/"-ended values.
struct SocketDir {
    std::string root;       // the variable's value, or the home folder
    std::string_view tail;  // empty, or "vorn/var/sockets" below the home folder
};
SocketDir socket_dir(std::string_view home_fallback);

// <socket directory>/vorn_assistance/<VORN_UI_SOCKET_NAME, default ui.sock>,
// with "/tmp" for a missing home. Throws std::invalid_argument naming the
// variable when its value is not a plain file name.
std::filesystem::path ui_sock_path();
// <socket directory>/vorn_assistance/events.sock, with "/tmp" for a missing home.
std::filesystem::path events_sock_path();
// The socket directory followed by "/vorn_assistance/rpc.sock" as plain text
// (no path joining: an empty directory gives "/vorn_assistance/rpc.sock"),
// with "/root" for a missing home, where the backend's own default lives.
std::string rpc_sock_path();

// The environment value if set and valid UTF-8.
std::optional<std::string> utf8_env(const char* name);

}  // namespace vorn
