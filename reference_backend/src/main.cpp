// vorn_assistance_server: the reference backend of vorn_assistance_ui.
#include "backend.hpp"
#include "event_hub.hpp"
#include "http_server.hpp"
#include "systemd_notify.hpp"
#include "version.hpp"

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <spdlog/cfg/env.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

// The first variable that is set wins. main appends "vorn_assistance": with HOME=/home/u and no
// VORN_SOCKET_DIR the sockets lie in /home/u/vorn/var/sockets/vorn_assistance.
std::filesystem::path socket_dir() {
    if (const char* d = std::getenv("VORN_SOCKET_DIR")) return d;
    if (const char* h = std::getenv("HOME")) return std::filesystem::path(h) / "vorn/var/sockets";
    return "/tmp/vorn/var/sockets";
}

// getline drops the line break, so a secret file that ends in a newline yields the bare secret. An
// empty first line throws, which ends main with status 1.
std::string first_line_of(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    std::getline(in, line);
    if (line.empty()) throw std::runtime_error(path + " is empty");
    return line;
}

// Every period: take out huddle participants whose browser left the media
// server, and publish what changed. A failing round is logged; the next runs.
void schedule_sweep(boost::asio::steady_timer& timer, std::chrono::milliseconds period, vb::Backend& backend,
                    vb::EventHub& hub) {
    // Counted from now, after the previous round has finished, so slow rounds do not pile up. The
    // handler keeps references to timer, backend and hub; all three must outlive the wait.
    timer.expires_after(period);
    timer.async_wait([&timer, period, &backend, &hub](boost::system::error_code ec) {
        // A cancelled timer arrives here with an error; returning without a new wait ends the
        // chain.
        if (ec) return;
        try {
            for (const auto& e : backend.sweep_huddles()) hub.publish(e);
        } catch (const std::exception& e) {
            spdlog::warn("huddle sweep failed: {}", e.what());
        }
        // Stands outside the try, so a failed round is followed by another. This is no deep
        // recursion: async_wait returns at once and the event loop calls the handler later.
        schedule_sweep(timer, period, backend, hub);
    });
}

}  // namespace

// Parses the options, builds the backend, then either prints the users or serves until a signal
// comes. Exit status is 0 after a normal end, 1 for a failure while starting or running, 2 for
// wrong usage.
int main(int argc, char** argv) {
    CLI::App app{"vorn_assistance_server: reference backend (SQLite) serving rpc.sock and events.sock"};
    std::string db_path = "vorn_assistance.db";
    bool dev = false, seed = false, list_users = false;
    std::string dir_opt;
    app.add_option("--db", db_path, "SQLite database file (created when missing)");
    app.add_flag("--dev", dev, "development mode: trust the acting user named in params when no X-Vorn-User is sent");
    app.add_flag("--seed", seed, "fill an empty database with the demo fixture before serving");
    app.add_flag("--list-users", list_users, "print the local user names (after --seed, if given) and exit");
    app.add_option("--socket-dir", dir_opt,
                   "socket directory (default: $VORN_SOCKET_DIR, else $HOME/vorn/var/sockets)");
    std::string janus_secrets, janus_server = "/vorn_assistance/janus", turn_secret_file;
    std::vector<std::string> ice_servers;
    int huddle_grace_ms = 10000;
    app.add_option(
        "--janus-secrets", janus_secrets,
        "the media server's settings file (stack/render-janus.sh writes it); without it huddles carry no sound");
    app.add_option("--janus-server", janus_server,
                   "where browsers reach the media server's WebSocket API (a path or ws(s):// address)");
    app.add_option("--ice-server", ice_servers, "a STUN or TURN address handed to browsers (repeatable)");
    app.add_option("--turn-secret-file", turn_secret_file,
                   "file holding the TURN server's shared secret (time-limited credentials)");
    // A value outside the range is a parse error, so it ends with status 2 before anything is
    // opened.
    app.add_option("--huddle-grace-ms", huddle_grace_ms,
                   "how long a huddle participant may be missing from the media server")
        ->check(CLI::Range(1, 3600000));
    app.set_version_flag("--version", "vorn_assistance_server " + std::string(vorn::kVersion),
                         "print the version and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Prints the help, the version or the error message, whichever parse asked for; the first
        // two give 0.
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;  // usage errors exit 2
    }

    spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%e %l %v");
    // Flushes after every message, whatever its level, so lines are not held back in a buffer.
    spdlog::flush_on(spdlog::level::trace);
    spdlog::cfg::load_env_levels();

    try {
        // huddle_media stays empty without --janus-secrets, and the TURN, STUN and grace options
        // are then not used.
        vb::BackendOptions options{db_path, dev, std::nullopt};
        if (!janus_secrets.empty()) {
            vb::HuddleMediaOptions media;
            // Read before any socket is opened: a missing or malformed settings file stops the
            // start.
            media.janus = vb::JanusSettings::from_file(janus_secrets);
            media.server = janus_server;
            media.ice_uris = ice_servers;
            if (!turn_secret_file.empty()) media.turn_secret = first_line_of(turn_secret_file);
            media.grace = std::chrono::milliseconds(huddle_grace_ms);
            options.huddle_media = std::move(media);
        }
        // Declared before the event loop, the hub and the server, so it is destroyed after them;
        // server and sweep hold references to it.
        vb::Backend backend(std::move(options));
        // Comes before the listing so that --seed --list-users shows the seeded names.
        if (seed) backend.seed();
        if (list_users) {
            for (const auto& n : backend.user_names()) std::cout << n << '\n';
            return 0;
        }
        auto dir = (dir_opt.empty() ? socket_dir() : std::filesystem::path(dir_opt)) / "vorn_assistance";
        std::filesystem::create_directories(dir);
        // The hint 1 says that one thread runs the loop, which is main's own in io.run below.
        boost::asio::io_context io(1);
        vb::EventHub hub(io.get_executor(), (dir / "events.sock").string());
        vb::RpcServer server(io.get_executor(), (dir / "rpc.sock").string(), backend, hub);
        // The hub starts before the RPC server, so it is up when the first call has events to
        // publish.
        hub.start();
        server.start();
        boost::asio::steady_timer sweep(io);
        // Without a period no sweep is scheduled and the timer stays idle.
        if (auto period = backend.sweep_period()) {
            schedule_sweep(sweep, *period, backend, hub);
            spdlog::info("huddles: media server at {}; browsers use {}", janus_secrets, janus_server);
        }
        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        // Stopping the loop makes io.run return, and main goes on to the cleanup below it.
        signals.async_wait([&](boost::system::error_code, int sig) {
            spdlog::info("signal {}: stopping", sig);
            sweep.cancel();
            io.stop();
        });
        spdlog::info("vorn_assistance_server listening on {} and {}", (dir / "rpc.sock").string(),
                     (dir / "events.sock").string());
        spdlog::info("database {}{}", db_path, dev ? " (development mode: params name the acting user)" : "");
        // Told only after both start calls, so whoever waits for readiness does not come before
        // the sockets.
        vorn::systemd::notify_ready();
        io.run();
        // Takes the socket files away after a stop by signal; remove does not mind a file that is
        // already gone.
        std::filesystem::remove(dir / "rpc.sock");
        std::filesystem::remove(dir / "events.sock");
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
