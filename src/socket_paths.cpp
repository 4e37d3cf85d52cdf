/*
 * Builds the path of the service's own socket from the environment. A variable that is not valid
 * UTF-8 counts as unset, so the next choice is taken and no error is raised.
 */
#include "socket_paths.hpp"

#include "http/router.hpp"

#include <cstdlib>

namespace vorn {

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !http::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::filesystem::path ui_sock_path() {
    std::filesystem::path directory;
    if (auto socket_dir = utf8_env(kSocketDirVariable)) {
        directory = *socket_dir;
    } else {
        auto home = utf8_env("HOME");
        directory = std::filesystem::path(home ? *home : "/tmp") / "vorn/var/sockets";
    }
    return directory / kServiceSubdir / "ui.sock";
}

}  // namespace vorn
