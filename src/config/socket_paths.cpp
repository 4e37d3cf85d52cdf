/*
 * Works out the three socket locations from the environment, all through socket_dir, which picks
 * the base directory, and the fixed service folder below it. The service's own sockets are joined
 * as filesystem paths and the RPC socket as plain text. Values that are not valid UTF-8 count as
 * unset for the directories but are an error for the socket name.
 */
#include "config/socket_paths.hpp"

#include "base/text.hpp"

#include <cstdlib>
#include <stdexcept>

namespace vorn {

namespace {

constexpr std::string_view kTmpHome = "/tmp";
constexpr std::string_view kRootHome = "/root";

constexpr std::string_view kUnderHome = "vorn/var/sockets";

std::filesystem::path in_service_dir(std::string_view file) {
    const auto dir = socket_dir(kTmpHome);
    std::filesystem::path path(dir.root);
    if (!dir.tail.empty()) path /= dir.tail;
    return path / kServiceSubdir / file;
}

// A file name in the service folder, never a path that leads out of it.
std::string ui_socket_name() {
    const char* value = std::getenv(kSocketNameVariable);
    if (value == nullptr) return kDefaultSocketName;
    const std::string_view name(value);
    // A set but unusable name throws instead of falling back to the default, so a mistyped name
    // cannot end up on the default socket.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || !text::is_valid_utf8(name))
        throw std::invalid_argument(std::string(kSocketNameVariable) + " must be a file name (no \"/\"), not \"" +
                                    std::string(name) + "\"");
    return std::string(name);
}

}  // namespace

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

SocketDir socket_dir(std::string_view home_fallback) {
    // The variable names the whole socket directory, so nothing is appended to it. Only a home
    // folder gets the tail: HOME=/home/u leads to /home/u/vorn/var/sockets.
    if (auto value = utf8_env(kSocketDirVariable)) return {std::move(*value), {}};
    auto home = utf8_env("HOME");
    return {home ? std::move(*home) : std::string(home_fallback), kUnderHome};
}

std::filesystem::path ui_sock_path() { return in_service_dir(ui_socket_name()); }

std::filesystem::path events_sock_path() { return in_service_dir("events.sock"); }

std::string rpc_sock_path() {
    const auto dir = socket_dir(kRootHome);
    // Plain joining keeps a doubled slash: a root of "/run/" gives
    // "/run//vorn_assistance/rpc.sock".
    std::string path = dir.root;
    if (!dir.tail.empty()) {
        path += '/';
        path += dir.tail;
    }
    path += '/';
    path += kServiceSubdir;
    path += "/rpc.sock";
    return path;
}

}  // namespace vorn
