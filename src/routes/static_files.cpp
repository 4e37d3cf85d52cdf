/*
 * Looks a path up among the embedded assets and answers with a view of their bytes, adding the
 * build's tag when there is one.
 */
#include "routes/static_files.hpp"

#include "assets.hpp"
#include "http/status.hpp"
#include "static_tag.hpp"

namespace vorn::routes {

http::Response static_file_response(std::string_view path) {
    const auto asset = StaticAssets::get(path);
    if (!asset) return http::make_response(http::status::kNotFound, {});
    http::Response response;
    // The media type comes from the requested path, not from the content.
    response.headers.set(http::beast_http::field::content_type, media_type_for(path));
    response.borrowed_body = asset->bytes;  // lives as long as the process: no copy
    if (const std::string& tag = own_static_tag(); !tag.empty()) response.headers.set(kStaticTagHeader, tag);
    return response;
}

http::Handler static_files() {
    return [](http::RequestContext& context) -> boost::asio::awaitable<http::Response> {
        const std::string* path = context.param("path");
        // Without the parameter the empty path goes through the same lookup.
        co_return static_file_response(path ? std::string_view(*path) : std::string_view());
    };
}

}  // namespace vorn::routes
