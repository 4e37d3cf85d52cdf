// A scripted stand-in for the backend's rpc.sock, served from its own threads.
//
// Each accepted connection is read as one HTTP request (the head up to its
// blank line, then Content-Length bytes of body), recorded byte for byte and
// answered as the script says:
//
//     vorn::test::FakeBackend backend(service.service_dir() / "rpc.sock",
//                                     FakeBackend::reply("HTTP/1.1 200 OK\r\n\r\n{}"));
//     ... drive the service ...
//     EXPECT_EQ(backend.requests().at(0), "POST /rpc HTTP/1.1\r\n...");
//
// Destroying the fake closes every connection it still holds and removes the socket file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test {

class FakeBackend {
public:
    // How one connection is answered once its request has arrived.
    struct Answer {
        enum class Kind {
            Reply,           // write the pieces, then close
            ReplyThenReset,  // same, but close with the request's last body byte unread: the
                             // peer's next read after the pieces fails with a reset (needs a body)
            Silent,          // never answer; the connection stays open until the client closes
                             // it or the fake is destroyed
            ReplyThenHold,   // write the pieces, then hold the connection as Silent does: a
                             // backend that stops mid-reply (destroying the fake then kills it)
        };
        Kind kind = Kind::Reply;
        std::vector<std::string> pieces;  // each sent with its own write
    };
    static Answer reply(std::string bytes) { return {Answer::Kind::Reply, {std::move(bytes)}}; }
    static Answer reply_in_pieces(std::vector<std::string> pieces) { return {Answer::Kind::Reply, std::move(pieces)}; }
    static Answer close_without_reply() { return {Answer::Kind::Reply, {}}; }
    static Answer reply_then_reset(std::string bytes) { return {Answer::Kind::ReplyThenReset, {std::move(bytes)}}; }
    static Answer silent() { return {Answer::Kind::Silent, {}}; }
    static Answer reply_then_hold(std::string bytes) { return {Answer::Kind::ReplyThenHold, {std::move(bytes)}}; }

    // Decides the answer from the whole request (head and body).
    using Script = std::function<Answer(const std::string& request)>;

    // Listens on `socket_path`, creating its folder and replacing a stale socket file.
    FakeBackend(std::filesystem::path socket_path, Script script);
    FakeBackend(std::filesystem::path socket_path, Answer answer);
    // A backend that closes each connection as soon as the request head has
    // arrived, leaving the body unread: a client still writing a large body fails.
    // With `answer`, that is written first (a refusal given early).
    static std::unique_ptr<FakeBackend> hanging_up_after_head(std::filesystem::path socket_path,
                                                              std::string answer = {});
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // Every request that arrived whole (or, after a hang-up, its head), in arrival order.
    std::vector<std::string> requests() const;
    // Waits until `count` requests have been recorded; false on timeout.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connections accepted so far.
    std::size_t connections() const;
    // Waits until `count` connections are held (Silent, or ReplyThenHold with
    // their pieces sent); false on timeout.
    bool wait_for_held(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connections accepted and not yet closed (by either side).
    std::size_t open_connections() const;
    // Waits until at most `count` connections are open; false on timeout.
    bool wait_for_open_connections(std::size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void accept_loop();
    void serve(int fd);
    void record(std::string request);

    std::filesystem::path path_;
    Script script_;
    bool hang_up_after_head_ = false;
    int listen_fd_ = -1;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
    std::size_t connections_ = 0;
    std::size_t held_ = 0;
    std::set<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace vorn::test
