// Test harness for the reference backend: a backend served in-process on a
// fresh temporary folder (or the real binary as a child process), a blocking
// HTTP client over rpc.sock, and an events.sock reader. Folders, processes and
// socket exchanges come from the shared test support (tests/support/).
#pragma once

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vbt {

namespace json = boost::json;

struct HttpResult {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

// Sends raw bytes to a Unix socket and reads the reply until the peer closes.
std::string unix_exchange(const std::string& path, const std::string& request);
HttpResult parse_http(const std::string& raw);
// Sends bytes and closes at once, without reading (a client that goes away).
void send_and_close(const std::string& path, const std::string& bytes);

using TempDir = vorn::test::TempDir;

// A reader of events.sock: frames of a 4-byte big-endian length and JSON.
class EventReader {
public:
    explicit EventReader(const std::string& path);
    ~EventReader();
    // The next envelope, or nothing after the timeout.
    std::optional<json::object> next(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // All envelopes that arrive within the window.
    std::vector<json::object> drain(std::chrono::milliseconds window = std::chrono::milliseconds(200));

private:
    int fd_ = -1;
    std::string buf_;
};

struct Server {
    virtual ~Server() = default;
    virtual std::string rpc_sock() const = 0;
    virtual std::string events_sock() const = 0;
};

// The backend in this process, served by its own io_context thread.
class InProcessBackend : public Server {
public:
    InProcessBackend(const std::filesystem::path& dir, bool dev, bool seed = false);
    ~InProcessBackend() override;
    std::string rpc_sock() const override;
    std::string events_sock() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The real vorn_assistance_server binary.
class ChildBackend : public Server {
public:
    ChildBackend(const std::filesystem::path& dir, std::vector<std::string> extra_args);
    ~ChildBackend() override;
    void kill_hard();  // SIGKILL, like a crash
    std::string rpc_sock() const override;
    std::string events_sock() const override;

private:
    std::filesystem::path dir_;
    std::unique_ptr<vorn::test::ChildProcess> process_;
};

// A JSON-RPC client over rpc.sock.
struct Client {
    const Server& server;
    std::optional<std::string> user;  // X-Vorn-User

    // The whole reply object.
    json::object call(const std::string& method, json::object params = {}) const;
    // The result; fails the test on an error reply.
    json::value ok(const std::string& method, json::object params = {}) const;
    // The error code; fails the test on a result.
    int err(const std::string& method, json::object params = {}, std::string* message = nullptr) const;
    HttpResult raw(const std::string& request) const;
    HttpResult post_body(const std::string& body) const;
    HttpResult get(const std::string& target, const std::vector<std::string>& extra_headers = {}) const;
};

}  // namespace vbt
