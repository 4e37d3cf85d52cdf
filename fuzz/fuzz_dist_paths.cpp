// The prebuilt directory's /assets/ route: no path that the route accepts
// leaves the assets folder. The input is the raw remainder of the request
// path after "/assets/". Each one is checked on its own (the file the name
// resolves to) and through the real handler on a real folder whose parent
// holds a secret file.
#include "check.hpp"
#include "harness.hpp"
#include "http/router.hpp"
#include "routes/create_router.hpp"
#include "routes/dist.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace vorn;
namespace fs = std::filesystem;

constexpr std::string_view kSecret = "secret-canary-outside-the-assets-folder";
constexpr std::string_view kInside = "inside-the-assets-folder";

void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// <tmp>/dist/assets/{app.js, css/site.css}, with the secret in <tmp>/dist,
// <tmp> and a sibling <tmp>/dist/assets-private.
struct Folder {
    fs::path dist;
    fs::path assets;
    Folder() {
        const fs::path root = fs::temp_directory_path() / ("vorn-fuzz-dist-" + std::to_string(::getpid()));
        dist = root / "dist";
        assets = dist / "assets";
        write_file(assets / "app.js", kInside);
        write_file(assets / "css" / "site.css", kInside);
        write_file(dist / "index.html", kSecret);
        write_file(dist / "secret.txt", kSecret);
        write_file(root / "secret.txt", kSecret);
        write_file(dist / "assets-private" / "secret.txt", kSecret);
        static fs::path removed_at_exit;
        removed_at_exit = root;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removed_at_exit, ignored);
        });
    }
};

const Folder& folder() {
    static const Folder instance;
    return instance;
}

const http::Router& router() {
    static const auto table = routes::create_router(fuzz::make_state(folder().dist));
    return *table;
}

// The accepted name, resolved without the file system, stays under assets/.
bool resolves_inside(const std::string& path) {
    const fs::path resolved = (folder().assets / fs::path(path)).lexically_normal();
    const fs::path relative = resolved.lexically_relative(folder().assets);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string target = "/assets/" + std::string(reinterpret_cast<const char*>(data), size);
    auto match = router().match(http::beast_http::verb::get, target);
    if (!match.route) return 0;  // bad encoding (400) or an empty remainder (fallback)

    const std::string& name = match.params.at(0).second;
    if (routes::is_safe_asset_path(name)) FUZZ_CHECK(resolves_inside(name));

    http::Request request{http::beast_http::verb::get, target, 11};
    http::RequestContext context{.request = request, .path = target, .query = {}, .params = {}};
    const auto response = fuzz::run(router().dispatch(context, match));
    FUZZ_CHECK(response.status == 200 || response.status == 400 || response.status == 404);
    FUZZ_CHECK(response.body_view().find(kSecret) == std::string_view::npos);
    if (response.status == 200) FUZZ_CHECK(response.body_view() == kInside);
    return 0;
}
