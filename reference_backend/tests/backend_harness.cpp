/*
 * Runs the backend for tests, on a thread of the test process or as a child process, and talks to
 * it over Unix sockets. Client writes HTTP requests that carry JSON-RPC, sends them to rpc.sock,
 * and checks and unpacks the replies. EventReader keeps a connection to events.sock and cuts its
 * byte stream into JSON envelopes. Both kinds of backend put their sockets in the same
 * subdirectory of the directory they are given.
 */
#include "backend_harness.hpp"

#include "backend.hpp"
#include "event_hub.hpp"
#include "http_server.hpp"

#include "support/unix_socket.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vbt {

// HTTP header names are case-insensitive, hence strcasecmp. The first match wins when a header is
// repeated.
std::optional<std::string> HttpResult::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

std::string unix_exchange(const std::string& path, const std::string& request) {
    return vorn::test::exchange(path, request);
}

void send_and_close(const std::string& path, const std::string& bytes) { vorn::test::send_and_close(path, bytes); }

// Splits a whole reply at the first blank line. Without one the result keeps its default values.
// Everything after it is taken as the body, with no look at Content-Length or chunking, so the
// reply must be complete and the last on its connection.
HttpResult parse_http(const std::string& raw) {
    HttpResult r;
    auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    std::string head = raw.substr(0, end);
    r.body = raw.substr(end + 4);
    std::size_t pos = head.find("\r\n");
    std::string status_line = head.substr(0, pos);
    // Skips the nine characters of "HTTP/1.1 " and reads the three digits after them.
    r.status = std::atoi(status_line.substr(9, 3).c_str());
    while (pos != std::string::npos) {
        auto next = head.find("\r\n", pos + 2);
        // pos stands on the line break before a header. With "HTTP/1.1 200 OK" pos is 15, so the
        // header starts at 17; if the next break is at 34, its length is 34 - 15 - 2 = 17. The
        // last header has no break after it and runs to the end.
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string v = line.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.erase(v.begin());
            r.headers.emplace_back(line.substr(0, colon), v);
        }
        pos = next;
    }
    return r;
}

EventReader::EventReader(const std::string& path) : fd_(vorn::test::connect_blocking(path)) {}
EventReader::~EventReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns an envelope that is already buffered before it looks at the clock, so even a timeout of
// zero or less can yield one. A timeout, a failed poll and a closed connection all give nullopt.
// Bytes of an unfinished envelope stay in buf_ for the next call.
std::optional<json::object> EventReader::next(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (buf_.size() >= 4) {
            // Read as unsigned, because a plain char may be signed and a byte above 127 would
            // spoil the length.
            auto b = reinterpret_cast<const unsigned char*>(buf_.data());
            std::size_t n = (std::size_t(b[0]) << 24) | (std::size_t(b[1]) << 16) | (std::size_t(b[2]) << 8) | b[3];
            if (buf_.size() >= 4 + n) {
                auto v = json::parse(buf_.substr(4, n));
                // One recv may bring several envelopes, so only the one just read is removed.
                buf_.erase(0, 4 + n);
                return v.as_object();
            }
        }
        // Worked out anew on each pass, so data that trickles in cannot stretch the wait beyond
        // the timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char tmp[65536];
        auto n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return std::nullopt;
        buf_.append(tmp, static_cast<std::size_t>(n));
    }
}

// Waits out the whole window unless the connection ends, because it cannot know that no more
// events will come. Each next() gets just the time that is left.
std::vector<json::object> EventReader::drain(std::chrono::milliseconds window) {
    std::vector<json::object> out;
    auto end = std::chrono::steady_clock::now() + window;
    while (auto e = next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())))
        out.push_back(std::move(*e));
    return out;
}

// Members are destroyed from the last to the first, so server and hub would go before the
// io_context and backend they use.
struct InProcessBackend::Impl {
    std::filesystem::path dir;
    vb::Backend backend;
    boost::asio::io_context io{1};
    std::unique_ptr<vb::EventHub> hub;
    std::unique_ptr<vb::RpcServer> server;
    std::thread thread;

    Impl(const std::filesystem::path& d, bool dev) : dir(d), backend({(d / "test.db").string(), dev}) {}
};

InProcessBackend::InProcessBackend(const std::filesystem::path& dir, bool dev, bool seed)
    : impl_(std::make_unique<Impl>(dir, dev)) {
    // Seeding is done before the io thread exists, so no request can meet a half-filled database.
    if (seed) impl_->backend.seed();
    auto sockdir = dir / "vorn_assistance";
    std::filesystem::create_directories(sockdir);
    impl_->hub = std::make_unique<vb::EventHub>(impl_->io.get_executor(), (sockdir / "events.sock").string());
    impl_->server = std::make_unique<vb::RpcServer>(impl_->io.get_executor(), (sockdir / "rpc.sock").string(),
                                                    impl_->backend, *impl_->hub);
    // Both are started before run(), which returns at once when the io_context has no work.
    impl_->hub->start();
    impl_->server->start();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

InProcessBackend::~InProcessBackend() {
    // Makes run() return. The join then ensures that no handler is still running when the server
    // is destroyed, and the server goes before the hub it refers to.
    impl_->io.stop();
    impl_->thread.join();
    impl_->server.reset();
    impl_->hub.reset();
}

std::string InProcessBackend::rpc_sock() const { return (impl_->dir / "vorn_assistance" / "rpc.sock").string(); }
std::string InProcessBackend::events_sock() const { return (impl_->dir / "vorn_assistance" / "events.sock").string(); }

ChildBackend::ChildBackend(const std::filesystem::path& dir, std::vector<std::string> extra_args) : dir_(dir) {
    // A killed backend leaves its socket file behind; the old file must not be taken for the new
    // process. child.db is kept, so a second backend on the same directory finds the earlier data.
    std::filesystem::remove(dir / "vorn_assistance" / "rpc.sock");
    std::vector<std::string> args{"--db", (dir / "child.db").string(), "--socket-dir", dir.string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    process_ = std::make_unique<vorn::test::ChildProcess>(vorn::test::ProcessOptions{
        .args = std::move(args),
        .binary = VORN_BACKEND_BINARY,
        .log_path = dir / "child.log",
        .stop_signal = SIGTERM,
    });
    if (!vorn::test::wait_for_socket(rpc_sock(), std::chrono::seconds(20)))
        throw std::runtime_error("backend did not start");
    // The result is not checked, so a missing events socket shows up first in a test that reads
    // events.
    vorn::test::wait_for_socket(events_sock(), std::chrono::seconds(5));
}

// Waits for the exit, so the process is gone on return and a new one can be started on the same
// directory.
void ChildBackend::kill_hard() {
    process_->kill();
    process_->wait_exit();
}

ChildBackend::~ChildBackend() = default;

std::string ChildBackend::rpc_sock() const { return (dir_ / "vorn_assistance" / "rpc.sock").string(); }
std::string ChildBackend::events_sock() const { return (dir_ / "vorn_assistance" / "events.sock").string(); }

HttpResult Client::raw(const std::string& request) const {
    return parse_http(unix_exchange(server.rpc_sock(), request));
}

// Asks the server to close the connection after the reply, which suits parse_http, as it takes all
// that follows the headers as the body. Content-Length is in bytes, which size() gives for UTF-8
// too.
HttpResult Client::post_body(const std::string& body) const {
    std::string req = "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n";
    if (user) req += "X-Vorn-User: " + *user + "\r\n";
    req += "\r\n" + body;
    return raw(req);
}

// Each extra header is a full "Name: value" line without its line break.
HttpResult Client::get(const std::string& target, const std::vector<std::string>& extra_headers) const {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    if (user) req += "X-Vorn-User: " + *user + "\r\n";
    for (const auto& h : extra_headers) req += h + "\r\n";
    req += "\r\n";
    return raw(req);
}

json::object Client::call(const std::string& method, json::object params) const {
    auto body = json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}});
    auto r = post_body(body);
    // JSON-RPC errors also come with status 200, since they travel in the body.
    EXPECT_EQ(r.status, 200) << method;
    return json::parse(r.body).as_object();
}

// A failed EXPECT does not end the test, so null is returned in place of the missing result.
json::value Client::ok(const std::string& method, json::object params) const {
    auto reply = call(method, std::move(params));
    EXPECT_TRUE(reply.contains("result")) << method << ": " << json::serialize(reply);
    if (!reply.contains("result")) return nullptr;
    return reply["result"];
}

// Returns 0 when the call unexpectedly succeeds, a value that matches none of the error codes.
// message is filled only when there is an error.
int Client::err(const std::string& method, json::object params, std::string* message) const {
    auto reply = call(method, std::move(params));
    EXPECT_TRUE(reply.contains("error")) << method << ": " << json::serialize(reply);
    if (!reply.contains("error")) return 0;
    if (message) *message = std::string(reply["error"].at("message").as_string());
    return static_cast<int>(reply["error"].at("code").as_int64());
}

}  // namespace vbt
