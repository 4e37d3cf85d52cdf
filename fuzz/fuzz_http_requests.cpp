// Whole requests: raw bytes from a client reach the connection over a socket
// pair, in this process, and pass the real route table, once in template mode
// and once in prebuilt-directory mode. No backend listens, so each backend
// exchange fails at once. What comes back must be well-formed HTTP
// responses, one for each request read and at most one refusal after them,
// with no handler failure (500) among them. A request the connection cannot
// frame (a Transfer-Encoding that does not end in chunked, an HTTP/1.1 head
// without exactly one Host) is refused with 400 and nothing is read after it;
// a 100 Continue may come before the answer to a request that asked for it.
#include "check.hpp"
#include "harness.hpp"
#include "http/body_memory.hpp"
#include "http/connection.hpp"
#include "routes/create_router.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace vorn;
namespace asio = boost::asio;
namespace beast_http = http::beast_http;
namespace fs = std::filesystem;

fs::path dist_folder() {
    static const fs::path dist = [] {
        const fs::path root = fs::temp_directory_path() / ("vorn-fuzz-http-" + std::to_string(::getpid()));
        fs::create_directories(root / "assets");
        std::ofstream(root / "index.html") << "<!doctype html><title>app</title>";
        std::ofstream(root / "assets" / "app.js") << "console.log(1)";
        static fs::path removed_at_exit;
        removed_at_exit = root;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removed_at_exit, ignored);
        });
        return root;
    }();
    return dist;
}

// Today's connection entry point; the one place to change when its signature does.
asio::awaitable<void> serve(http::UnixSocket socket, std::shared_ptr<const http::Router> router) {
    auto shared = std::make_shared<const http::ConnectionShared>(http::ConnectionShared{
        .router = std::move(router), .limits = {}, .bodies = std::make_shared<http::BodyPool>(http::BodyPoolBounds{})});
    co_await http::serve_connection(std::move(socket), std::move(shared), http::ConnectionSlot{});  // outside any cap
}

// Sends `input`, closes the sending side and returns every byte the connection wrote until it closed.
std::string exchange(const std::shared_ptr<const http::Router>& router, std::string_view input) {
    http::UnixSocket client(fuzz::io()), server(fuzz::io());
    asio::local::connect_pair(client, server);
    asio::co_spawn(fuzz::io(), serve(std::move(server), router), asio::detached);
    asio::co_spawn(
        fuzz::io(),
        [&client, input]() -> asio::awaitable<void> {
            boost::system::error_code error;
            co_await asio::async_write(client, asio::buffer(input.data(), input.size()),
                                       asio::redirect_error(asio::use_awaitable, error));
            client.shutdown(http::UnixSocket::shutdown_send, error);
        },
        asio::detached);
    return fuzz::run([&client]() -> asio::awaitable<std::string> {
        std::string output;
        boost::system::error_code error;
        co_await asio::async_read(client, asio::dynamic_buffer(output),
                                  asio::redirect_error(asio::use_awaitable, error));
        co_return output;
    }());
}

// The methods of the requests the connection can read from `input`, in order.
std::vector<beast_http::verb> request_methods(std::string_view input) {
    std::vector<beast_http::verb> methods;
    while (!input.empty()) {
        beast_http::request_parser<beast_http::string_body> parser;
        parser.header_limit(16 * 1024);
        boost::system::error_code error;
        // The head first: framing, method and keep-alive are the head's alone
        // (the connection drops a chunked body's trailer fields).
        while (!input.empty() && !parser.is_header_done()) {
            const std::size_t used = parser.put(asio::buffer(input.data(), input.size()), error);
            if (error || used == 0) break;
            input.remove_prefix(used);
        }
        if (!parser.is_header_done()) break;
        const auto& head = parser.get();
        if (head.count(beast_http::field::transfer_encoding) != 0 && !parser.chunked()) break;
        if (head.version() >= 11 && head.count(beast_http::field::host) != 1) break;
        const auto method = head.method();
        const bool keep_alive = head.keep_alive();
        // A body longer than what is left of the input never completes; the
        // bound also keeps Beast from reserving a claimed length up front.
        parser.body_limit(input.size());
        parser.eager(true);
        while (!input.empty() && !parser.is_done()) {
            const std::size_t used = parser.put(asio::buffer(input.data(), input.size()), error);
            if (error || used == 0) break;
            input.remove_prefix(used);
        }
        if (!parser.is_done()) break;
        methods.push_back(method);
        if (!keep_alive) break;
    }
    return methods;
}

void check_responses(std::string_view output, const std::vector<beast_http::verb>& methods) {
    std::size_t index = 0;
    while (!output.empty()) {
        beast_http::response_parser<beast_http::string_body> parser;
        parser.body_limit(boost::none);
        parser.eager(true);
        // An answer to HEAD has GET's headers and no body.
        parser.skip(index < methods.size() && methods[index] == beast_http::verb::head);
        boost::system::error_code error;
        while (!output.empty() && !parser.is_done()) {
            const std::size_t used = parser.put(asio::buffer(output.data(), output.size()), error);
            FUZZ_CHECK(!error && used > 0);
            output.remove_prefix(used);
        }
        FUZZ_CHECK(parser.is_done());
        const unsigned status = parser.get().result_int();
        if (status == 100) {
            FUZZ_CHECK(parser.get().body().empty());
            continue;  // interim: the request's answer follows
        }
        FUZZ_CHECK(status >= 200 && status != 500 && status < 600);
        if (index >= methods.size()) {
            // A refusal of what could not be read as a request ends the connection.
            FUZZ_CHECK(status == 400 || status == 413);
            FUZZ_CHECK(output.empty());
        }
        ++index;
    }
    FUZZ_CHECK(index <= methods.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto templates = routes::create_router(fuzz::make_state());
    static const auto prebuilt = routes::create_router(fuzz::make_state(dist_folder()));
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto methods = request_methods(input);
    check_responses(exchange(templates, input), methods);
    check_responses(exchange(prebuilt, input), methods);
    return 0;
}
