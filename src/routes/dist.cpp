#include "routes/dist.hpp"

#include "assets.hpp"
#include "base/text.hpp"
#include "http/status.hpp"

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
    std::optional<std::string> bytes;  // empty when only the size was asked for
    std::uint64_t size = 0;
    std::string error;  // why bytes is empty
};

// How a file is read: for a HEAD only its size; within `root` (after every
// symlink is resolved) when one is given; at most `largest` bytes.
struct ReadOptions {
    bool size_only = false;
    fs::path root;
    std::uint64_t largest = 0;
};

FileRead failed(std::string error) { return FileRead{std::nullopt, 0, std::move(error)}; }
FileRead failed_errno() { return failed(std::strerror(errno)); }

// Whether the opened file lies under `root`: the kernel's name for what was
// opened, symlinks resolved, so a link inside the folder may point anywhere
// inside it and nowhere else.
bool opened_within(int fd, const fs::path& root) {
    std::error_code error;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (error) return false;
    const fs::path folder = fs::canonical(root, error);
    if (error) return false;
    const std::string prefix = folder.string() + "/";
    return opened.string().starts_with(prefix);
}

// One regular file. Opened non-blocking so that a FIFO put in its place
// cannot hold a pool thread; anything but a regular file is refused.
FileRead read_file(const fs::path& path, const ReadOptions& options) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed_errno();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed_errno();
    if (S_ISDIR(info.st_mode)) return failed(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) return failed("not a regular file");
    if (!options.root.empty() && !opened_within(fd, options.root)) return failed("outside the folder");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > options.largest) return failed("larger than VORN_DIST_FILE_MAX_BYTES");
    if (options.size_only) return FileRead{std::string(), size, {}};
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[64 * 1024];
    while (bytes.size() <= options.largest) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed_errno();
        }
        if (n == 0) return FileRead{std::move(bytes), size, {}};
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return failed("larger than VORN_DIST_FILE_MAX_BYTES");  // it grew while read
}

// The arguments are parameters, not lambda captures, so that they live in
// the coroutine's own frame for as long as the read runs.
asio::awaitable<FileRead> read_task(fs::path path, ReadOptions options) { co_return read_file(path, options); }

// Reads on the blocking pool; the request's own thread goes on serving others.
asio::awaitable<FileRead> read_on_pool(const AppState& state, fs::path path, ReadOptions options) {
    if (!state.blocking_pool) co_return failed("no pool for blocking reads");
    options.largest = state.dist_file_max_bytes;
    try {
        co_return co_await asio::co_spawn(state.blocking_pool->get_executor(),
                                          read_task(std::move(path), std::move(options)), asio::use_awaitable);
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
    FileRead read = co_await read_on_pool(state, path, {});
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
        if (!is_safe_asset_path(path))
            co_return http::text_response(http::status::kBadRequest, std::string(kInvalidPath));
        // A NUL would cut the name short at the system call and open another file.
        if (path.find('\0') != std::string_view::npos)
            co_return http::text_response(http::status::kNotFound, std::string(kNotFound));
        const bool head = context.request.method() == http::beast_http::verb::head;
        FileRead read = co_await read_on_pool(*state, *state->dist / "assets" / fs::path(path),
                                              ReadOptions{.size_only = head, .root = *state->dist, .largest = 0});
        if (!read.bytes) {
            if (read.error.starts_with("larger") || read.error.starts_with("outside"))
                spdlog::warn("dist file refused path={} reason={}", text::log_value(path), read.error);
            co_return http::text_response(http::status::kNotFound, std::string(kNotFound));
        }
        auto response = http::make_response(http::status::kOk, std::move(*read.bytes), media_type_for(path));
        // A HEAD states the length of the body it does not send.
        if (head) response.headers.set(http::beast_http::field::content_length, std::to_string(read.size));
        co_return response;
    };
}

http::Handler spa_fallback(std::shared_ptr<AppState> state) {
    return [state](http::RequestContext&) -> asio::awaitable<http::Response> {
        if (!state->dist) co_return http::text_response(http::status::kNotFound, std::string(kNoRouteMatched));
        co_return co_await serve_dist_index(*state);
    };
}

}  // namespace vorn::routes
