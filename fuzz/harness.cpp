#include "harness.hpp"

#include "config/settings.hpp"
#include "sessions/session_map.hpp"

#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http/parser.hpp>
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace vorn::fuzz {

namespace {

// Every target that links this file: no log lines (a handler's warnings would
// flood the fuzzer's output) and a socket folder where no backend listens, so
// that every backend exchange fails at once.
const bool kQuiet = [] {
    spdlog::set_level(spdlog::level::off);
    ::setenv("VORN_SOCKET_DIR", "/nonexistent/vorn-fuzz", 1);
    return true;
}();

}  // namespace

boost::asio::io_context& io() {
    static boost::asio::io_context context;
    return context;
}

std::optional<http::Request> parse_request(std::string_view raw) {
    http::beast_http::request_parser<http::beast_http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.eager(true);
    boost::system::error_code error;
    while (!raw.empty() && !parser.is_done()) {
        const std::size_t used = parser.put(boost::asio::buffer(raw.data(), raw.size()), error);
        if (error || used == 0) return std::nullopt;
        raw.remove_prefix(used);
    }
    if (!parser.is_done()) return std::nullopt;
    return parser.release();
}

std::shared_ptr<AppState> make_state(std::optional<std::filesystem::path> dist) {
    auto state = std::make_shared<AppState>();
    state->take_settings(settings_from_environment());  // the backend where none listens
    state->dist = std::move(dist);
    state->blocking_pool = std::make_shared<boost::asio::thread_pool>(1);
    state->sessions = std::make_shared<event_subscriber::SessionMap>();
    return state;
}

}  // namespace vorn::fuzz
