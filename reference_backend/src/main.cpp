// vorn_assistance_server: the reference backend of vorn_assistance_ui.
#include "backend.hpp"
#include "event_hub.hpp"
#include "http_server.hpp"
#include "systemd_notify.hpp"
#include "version.hpp"

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <spdlog/cfg/env.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

// Takes the first source that is set. VORN_SOCKET_DIR is used as it stands, while HOME gets a
// subdirectory: HOME=/home/u gives /home/u/vorn/var/sockets, to which main adds vorn_assistance.
std::filesystem::path socket_dir() {
    if (const char* d = std::getenv("VORN_SOCKET_DIR")) return d;
    if (const char* h = std::getenv("HOME")) return std::filesystem::path(h) / "vorn/var/sockets";
    return "/tmp/vorn/var/sockets";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"vorn_assistance_server: reference backend (SQLite) serving rpc.sock and events.sock"};
    std::string db_path = "vorn_assistance.db";
    bool dev = false, seed = false, list_users = false;
    std::string dir_opt;
    app.add_option("--db", db_path, "SQLite database file (created when missing)");
    app.add_flag("--dev", dev, "development mode: trust the acting user named in params when no X-Vorn-User is sent");
    app.add_flag("--seed", seed, "fill an empty database with the demo fixture before serving");
    app.add_flag("--list-users", list_users, "print the local user names (after --seed, if given) and exit");
    app.add_option("--socket-dir", dir_opt, "socket directory (default: $VORN_SOCKET_DIR, else $HOME/vorn/var/sockets)");
    app.set_version_flag("--version", "vorn_assistance_server " + std::string(vorn::kVersion), "print the version and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help, the version or the usage error, and returns 0 for the first two,
        // so --help and --version count as success.
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;  // usage errors exit 2
    }

    spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%e %l %v");
    // Flushing from the lowest level up writes out each log line at once, so none waits in a
    // buffer if the process dies.
    spdlog::flush_on(spdlog::level::trace);
    spdlog::cfg::load_env_levels();

    try {
        vb::Backend backend({db_path, dev});
        if (seed) backend.seed();
        // Comes after seeding so that the demo users are listed, and returns before a socket is
        // made.
        if (list_users) {
            for (const auto& n : backend.user_names()) std::cout << n << '\n';
            return 0;
        }
        auto dir = (dir_opt.empty() ? socket_dir() : std::filesystem::path(dir_opt)) / "vorn_assistance";
        std::filesystem::create_directories(dir);
        // The hint 1 promises that a single thread runs this context, and io.run below is called
        // just once. Handlers therefore run one at a time; a second thread would break that
        // promise.
        boost::asio::io_context io(1);
        // The hub and the server are declared after backend and io, so they are destroyed first.
        // The server holds references to backend and hub and must not outlive them.
        vb::EventHub hub(io.get_executor(), (dir / "events.sock").string());
        vb::RpcServer server(io.get_executor(), (dir / "rpc.sock").string(), backend, hub);
        hub.start();
        server.start();
        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        // stop makes io.run return without waiting for open connections; the socket files are
        // removed after that.
        signals.async_wait([&](boost::system::error_code, int sig) {
            spdlog::info("signal {}: stopping", sig);
            io.stop();
        });
        spdlog::info("vorn_assistance_server listening on {} and {}", (dir / "rpc.sock").string(),
                     (dir / "events.sock").string());
        spdlog::info("database {}{}", db_path, dev ? " (development mode: params name the acting user)" : "");
        // Readiness is reported only when both sockets are bound and their accepts are started, so
        // a service waiting for it can connect.
        vorn::systemd::notify_ready();
        io.run();
        std::filesystem::remove(dir / "rpc.sock");
        std::filesystem::remove(dir / "events.sock");
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
