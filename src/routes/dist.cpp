#include "routes/dist.hpp"

#include "assets.hpp"
#include "http/status.hpp"
#include "text.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::routes {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view kIndexNotFound = "dist/index.html not found";
constexpr std::string_view kNoDist = "no dist configured";
constexpr std::string_view kInvalidPath = "invalid path";
constexpr std::string_view kNotFound = "not found";
constexpr std::string_view kNoRouteMatched = "no route matched";

struct FileRead {
    std::optional<std::string> bytes;
    std::string error;  // why bytes is empty
};

FileRead failed(std::string error) { return FileRead{std::nullopt, std::move(error)}; }
FileRead failed_errno() { return failed(std::strerror(errno)); }

// The whole of one regular file. Opened non-blocking so that a FIFO put in
// its place cannot hold a pool thread; anything but a regular file is refused.
FileRead read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed_errno();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info{};
    if (::fstat(fd, &info) != 0) return failed_errno();
    if (S_ISDIR(info.st_mode)) return failed(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) return failed("not a regular file");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed_errno();
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return FileRead{std::move(bytes), {}};
}

// The path is a parameter, not a lambda capture, so that it lives in the
// coroutine's own frame for as long as the read runs.
asio::awaitable<FileRead> read_task(fs::path path) { co_return read_whole_file(path); }

// Reads on the blocking pool; the request's own thread goes on serving others.
asio::awaitable<FileRead> read_on_pool(const AppState& state, fs::path path) {
    if (!state.blocking_pool) co_return failed("no pool for blocking reads");
    try {
        co_return co_await asio::co_spawn(state.blocking_pool->get_executor(), read_task(std::move(path)),
                                          asio::use_awaitable);
    } catch (const std::exception& error) {
        co_return failed(error.what());
    }
}

}  // namespace

bool is_safe_asset_path(std::string_view path) {
    if (path.starts_with('/')) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
            return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

asio::awaitable<http::Response> serve_dist_index(const AppState& state) {
    const fs::path path = *state.dist / "index.html";
    FileRead read = co_await read_on_pool(state, path);
    if (read.bytes && !text::is_valid_utf8(*read.bytes)) read = failed("stream did not contain valid UTF-8");
    if (!read.bytes) {
        spdlog::warn("dual-mode: failed to read {}: {}", path.string(), read.error);
        co_return http::text_response(http::status::kNotFound, std::string(kIndexNotFound));
    }
    co_return http::make_response(http::status::kOk, std::move(*read.bytes), http::kTextHtml);
}

http::Handler dist_assets(std::shared_ptr<AppState> state) {
    return [state](http::RequestContext& context) -> asio::awaitable<http::Response> {
        if (!state->dist) co_return http::text_response(http::status::kNotFound, std::string(kNoDist));
        const std::string* param = context.param("path");
        const std::string_view path = param ? std::string_view(*param) : std::string_view();
        if (!is_safe_asset_path(path)) co_return http::text_response(http::status::kBadRequest, std::string(kInvalidPath));
        // A NUL would cut the name short at the system call and open another file.
        if (path.find('\0') != std::string_view::npos) co_return http::text_response(http::status::kNotFound, std::string(kNotFound));
        FileRead read = co_await read_on_pool(*state, *state->dist / "assets" / fs::path(path));
        if (!read.bytes) co_return http::text_response(http::status::kNotFound, std::string(kNotFound));
        co_return http::make_response(http::status::kOk, std::move(*read.bytes), media_type_for(path));
    };
}

http::Handler spa_fallback(std::shared_ptr<AppState> state) {
    return [state](http::RequestContext&) -> asio::awaitable<http::Response> {
        if (!state->dist) co_return http::text_response(http::status::kNotFound, std::string(kNoRouteMatched));
        co_return co_await serve_dist_index(*state);
    };
}

}  // namespace vorn::routes
