/*
 * Runs a scripted HTTP server on a Unix socket with one acceptor thread and one worker thread per
 * connection. A worker reads the head, then the body its Content-Length states, asks the script
 * for an answer, records the request and writes the pieces. The request list, counters and set of
 * open descriptors are shared under one mutex, and their changes are signalled on one condition
 * variable so that tests can wait for them. Teardown has a fixed order: stop flag, socket
 * shutdowns, acceptor join, worker joins.
 */
#include "support/fake_backend.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace vorn::test {

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

// Reads exactly `count` bytes onto `out`; false if the peer closed or failed first.
bool read_exact(int fd, std::size_t count, std::string& out) {
    char chunk[64 * 1024];
    while (count > 0) {
        const ssize_t n = ::recv(fd, chunk, std::min(count, sizeof(chunk)), 0);
        if (n <= 0) return false;
        out.append(chunk, static_cast<std::size_t>(n));
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to and including the blank line, one byte at a time so that nothing of the body is consumed.
bool read_head(int fd, std::string& out) {
    while (!out.ends_with(kBlankLine))
        if (!read_exact(fd, 1, out)) return false;
    return true;
}

// Compares at each CRLF, so the name matches only at the start of a header line, in either case.
// For "\r\nContent-Length: 12\r\n" the text after the colon is " 12\r\n": stoul skips the space
// and stops at the CR, giving 12. Without the header the body counts as empty.
std::size_t content_length(const std::string& head) {
    constexpr std::string_view kName = "\r\ncontent-length:";
    for (std::size_t pos = head.find("\r\n"); pos != std::string::npos; pos = head.find("\r\n", pos + 2)) {
        if (::strncasecmp(head.c_str() + pos, kName.data(), kName.size()) == 0)
            return std::stoul(head.substr(pos + kName.size()));
    }
    return 0;
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // The client may already have gone, which ends the answer quietly. MSG_NOSIGNAL turns that
        // into an error return instead of a SIGPIPE that could end the test process.
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Blocks until the client closes its end or the fake shuts the connection down.
void hold(int fd) {
    // POLLIN is not requested, so further data from the client does not end the wait, while a
    // half-close does.
    pollfd entry{fd, POLLRDHUP, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {}
}

}  // namespace

FakeBackend::FakeBackend(std::filesystem::path socket_path, Script script)
    : path_(std::move(socket_path)), script_(std::move(script)) {
    std::filesystem::create_directories(path_.parent_path());
    // bind() fails on a path that already exists, even when nobody listens there.
    std::filesystem::remove(path_);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.native().size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, SOMAXCONN) != 0)
        throw std::runtime_error("fake backend cannot listen on " + path_.string() + ": " + std::strerror(errno));
    // Started last, once the socket listens and the other members are ready for the new thread.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeBackend::FakeBackend(std::filesystem::path socket_path, Answer answer)
    : FakeBackend(std::move(socket_path), [answer](const std::string&) { return answer; }) {}

std::unique_ptr<FakeBackend> FakeBackend::hanging_up_after_head(std::filesystem::path socket_path, std::string answer) {
    auto backend = std::make_unique<FakeBackend>(std::move(socket_path),
                                                 answer.empty() ? close_without_reply() : reply(std::move(answer)));
    // The acceptor is already running, so the flag is set under the mutex that serve() takes to
    // read it.
    std::lock_guard lock(backend->mutex_);
    backend->hang_up_after_head_ = true;
    return backend;
}

FakeBackend::~FakeBackend() {
    {
        // accept_loop() tests stopping_ under this mutex, so no worker is added once the flag is
        // set. The lock must be released before the joins, because workers need it to finish.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes the blocked accept and every read still waiting on a client.
        ::shutdown(listen_fd_, SHUT_RDWR);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listen_fd_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void FakeBackend::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Saved at once, since later calls may overwrite errno.
        const int accept_error = errno;
        std::lock_guard lock(mutex_);
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            // An interrupted accept or a client that gave up early is retried; other errors end
            // the loop.
            if (stopping_ || (accept_error != EINTR && accept_error != ECONNABORTED)) return;
            continue;
        }
        ++connections_;
        open_fds_.insert(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
        changed_.notify_all();
    }
}

void FakeBackend::serve(int fd) {
    std::string request;
    bool complete = read_head(fd, request);
    bool hang_up;
    {
        std::lock_guard lock(mutex_);
        hang_up = hang_up_after_head_;
    }
    Answer answer;
    if (complete && !hang_up) {
        // The last body byte is only peeked, so a reset answer can leave it unread.
        const std::size_t length = content_length(request);
        // The length == 0 test also keeps length - 1 from wrapping around. With a length of 5,
        // four bytes are consumed here and the fifth is peeked below.
        complete = length == 0 || read_exact(fd, length - 1, request);
        char last = 0;
        if (complete && length > 0) {
            complete = ::recv(fd, &last, 1, MSG_PEEK) == 1;
            request += last;
        }
        if (complete) {
            // Called without the lock, so a script may run on several workers at once.
            answer = script_(request);
            // Consuming the peeked byte gives a normal close. Left unread, it makes close() reset
            // the connection on Linux.
            if (length > 0 && answer.kind != Answer::Kind::ReplyThenReset) ::recv(fd, &last, 1, 0);
        }
    }
    // Recorded before anything is written, so a client that has its reply will find its request in
    // requests().
    if (complete || hang_up) record(request);
    if (complete && hang_up) {
        for (const auto& piece : script_(request).pieces) send_all(fd, piece);
    }
    if (complete && !hang_up) {
        for (const auto& piece : answer.pieces) send_all(fd, piece);
        if (answer.kind == Answer::Kind::Silent || answer.kind == Answer::Kind::ReplyThenHold) {
            {
                std::lock_guard lock(mutex_);
                ++held_;
            }
            changed_.notify_all();
            hold(fd);
            std::lock_guard lock(mutex_);
            --held_;
        }
    }
    std::lock_guard lock(mutex_);
    // Erased and closed under one lock, so the destructor cannot shut down a descriptor number
    // that has since been reused.
    open_fds_.erase(fd);
    ::close(fd);
    changed_.notify_all();
}

void FakeBackend::record(std::string request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    changed_.notify_all();
}

std::vector<std::string> FakeBackend::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeBackend::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool FakeBackend::wait_for_held(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

std::size_t FakeBackend::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_fds_.size();
}

bool FakeBackend::wait_for_open_connections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Unlike the other waits this one is an upper bound, so a count of 0 is met at once if nothing
    // has connected yet.
    return changed_.wait_for(lock, timeout, [&] { return open_fds_.size() <= count; });
}

std::size_t FakeBackend::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

}  // namespace vorn::test
