// Process entry: command line and settings, logging, shared state, listener.
#include "app_state.hpp"
#include "base/logging.hpp"
#include "config/settings.hpp"
#include "event_subscriber/memory_return.hpp"
#include "event_subscriber/subscriber.hpp"
#include "graceful_stop.hpp"
#include "http/body_memory.hpp"
#include "http/connection.hpp"
#include "http/server.hpp"
#include "live/presence_lease.hpp"
#include "routes/create_router.hpp"
#include "sessions/session_map.hpp"
#include "static_tag.hpp"
#include "systemd_notify.hpp"
#include "version.hpp"

#include <CLI/CLI.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using vorn::http::IoPool;

constexpr const char* kDescription = "Vorn Assistance web admin dashboard";
constexpr const char* kDistHelp =
    "Path to a prebuilt web client directory. When set, page handlers serve <dist>/index.html and "
    "/assets/<path> from <dist>/assets/<path>. Without this flag, the built-in templates render.";

std::system_error errno_error() { return std::system_error(errno, std::generic_category()); }

// Removes whatever is at the socket path (following links, as a leftover
// socket of an earlier run would be); failure is only a warning.
void remove_stale_socket(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return;
    if (::unlink(path.c_str()) == 0)
        spdlog::info("Removed stale socket: {}", path.string());
    else
        spdlog::warn("Failed to remove stale socket {}: {}", path.string(), std::strerror(errno));
}

asio::local::stream_protocol::acceptor bind_listener(asio::io_context& context, const fs::path& path) {
    asio::local::stream_protocol::acceptor acceptor(context);
    asio::local::stream_protocol::endpoint endpoint(path.string());
    acceptor.open(endpoint.protocol());
    // Bound under a umask that leaves no moment in which the socket is more open than 0660.
    const mode_t previous = ::umask(0117);
    boost::system::error_code error;
    acceptor.bind(endpoint, error);
    ::umask(previous);
    if (error) throw boost::system::system_error(error);
    if (::chmod(path.c_str(), 0660) != 0) throw errno_error();
    acceptor.listen(asio::socket_base::max_listen_connections);
    return acceptor;
}

asio::awaitable<void> async_main(IoPool& pool, const vorn::Settings& settings) {
    vorn::install_logger(settings.log_levels);
    spdlog::info("{}", vorn::describe(settings));
    if (settings.dev_auth) spdlog::warn("UI auth mode: DEV (no identity enforcement on ui.sock routes)");
    if (settings.dist)
        spdlog::info("UI mode: WASM dist at {}", settings.dist->string());
    else
        spdlog::info("UI mode: built-in templates (no --dist set)");

    const auto stop_signals = vorn::catch_stop_signals(pool.primary().get_executor());
    auto state = std::make_shared<vorn::AppState>();
    state->take_settings(settings);
    state->instance = vorn::live::this_instance(settings.ui_socket);
    state->blocking_pool = std::make_shared<asio::thread_pool>(2);
    state->sessions = std::make_shared<vorn::event_subscriber::SessionMap>(
        settings.session_retain_bytes, vorn::event_subscriber::SessionMap::microseconds_since_epoch,
        settings.all_sessions_retain_bytes);

    // Started before the listener is bound: it reaches for the backend even if binding fails.
    vorn::start_event_subscriber(pool.primary().get_executor(), state->sessions, settings.events_socket);
    vorn::live::start_presence_lease(pool.primary().get_executor(), state, settings.presence_lease);
    vorn::event_subscriber::start_memory_return(state->blocking_pool->get_executor(), state->sessions,
                                                state->blocking_pool);

    auto router = vorn::routes::create_router(state);

    const fs::path& socket_path = settings.ui_socket;
    if (socket_path.has_parent_path()) fs::create_directories(socket_path.parent_path());
    remove_stale_socket(socket_path);
    auto acceptor = bind_listener(pool.primary(), socket_path);

    spdlog::info("Vorn Assistance Admin Dashboard starting");
    spdlog::info("  UI socket: {}", socket_path.string());
    spdlog::info("  RPC calls routed via vorn_router to vorn_assistance/rpc.sock");
    const auto bound = vorn::bound_socket(socket_path);
    vorn::systemd::notify_ready();
    // Serving ends when a stop has emptied the backlog; the stop, once nothing is left open.
    using namespace asio::experimental::awaitable_operators;
    auto shared = std::make_shared<const vorn::http::ConnectionShared>(vorn::http::ConnectionShared{
        .router = std::move(router),
        .limits = settings.limits,
        .bodies = std::make_shared<vorn::http::BodyPool>(vorn::http::BodyPoolBounds{
            .total = settings.limits.request_body_memory_bytes, .per_user = settings.limits.request_body_user_bytes}),
    });
    co_await (vorn::http::serve(acceptor, pool, std::move(shared)) &&
              vorn::stop_on_signal(stop_signals, acceptor, bound, settings.limits));
}

int run(int argc, char** argv) {
    const std::string program = argc > 0 ? fs::path(argv[0]).filename().string() : "vorn_assistance_ui";
    CLI::App app{kDescription, program.empty() ? "vorn_assistance_ui" : program};
    std::optional<std::string> dist_option;
    app.add_option("--dist", dist_option, kDistHelp)->type_name("PATH");
    bool print_static_tag = false;
    app.add_flag("--static-tag", print_static_tag,
                 "Print the tag of this binary's built-in files (what the router's tag file must hold) and exit");
    app.set_version_flag("--version", "vorn_assistance_ui " + std::string(vorn::kVersion),
                         "Print the version and exit");
    app.footer(vorn::environment_help());
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        app.exit(error, std::cout, std::cerr);
        return 2;
    }

    if (print_static_tag) {
        const std::string& tag = vorn::own_static_tag();
        if (tag.empty()) {
            std::cerr << "Error: cannot read this binary to make its tag\n";
            return 1;
        }
        std::cout << tag << '\n';
        return 0;
    }

    std::optional<fs::path> dist;
    if (dist_option) dist = fs::path(*dist_option);
    // Read once, before any thread starts; each part gets its share from here.
    vorn::Settings settings;
    try {
        settings = vorn::settings_from_environment(std::move(dist));
    } catch (const vorn::SettingError& error) {
        std::cerr << "Error: " << error.what() << '\n';
        return 1;  // a start-up failure, like every other
    }
    vorn::http::return_large_buffers_to_system();
    (void)vorn::own_static_tag();  // made before the first request, which would otherwise wait for it

    try {
        IoPool pool(settings.io_threads);
        std::exception_ptr failure;
        asio::co_spawn(pool.primary(), async_main(pool, settings), [&](std::exception_ptr error) {
            failure = error;
            pool.stop();
        });
        pool.run();
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << '\n';
        return 1;
    }
    // Only a stop ends the run without a failure, once every connection has
    // ended or the drain time has passed: what is left (sessions, the events
    // reader, the file-reading threads) needs no teardown, and unwinding it
    // beside threads that still run would only risk the exit status.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // What escapes the steps' own handlers (the command line's set-up running out of memory) is a
    // start-up failure too.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "Error: unknown failure\n";
    }
    return 1;
}
