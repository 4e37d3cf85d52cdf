/*
 * Measures a server by keeping a set of connections busy over a Unix socket. run_http_load()
 * splits the connections over threads, and each thread runs its own Worker with its own epoll set,
 * buffer and counters, so nothing is locked while the load runs. Within a Worker, an answer moves
 * from on_readable() through the parser to complete(), and then send() issues the next request on
 * that connection. Broken connections go through fail(), which counts an error and opens a
 * replacement. The workers' results are merged once all the threads have ended.
 */
#include "load/http_load.hpp"

#include "load/response_parser.hpp"
#include "support/unix_socket.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

namespace bench {

using vorn::test::connect_unix;
using vorn::test::listen_unix;
using vorn::test::write_all;

namespace {

constexpr std::size_t kReadChunk = 256 * 1024;

struct Connection {
    int fd = -1;
    ResponseParser parser;
    std::uint64_t started_ns = 0;
};

struct WorkerResult {
    Latencies latencies;
    std::uint64_t ok = 0;
    std::uint64_t errors = 0;
};

// One thread's share of the connections, on its own epoll set.
class Worker {
public:
    Worker(const HttpLoad& load, int connections, std::uint64_t requests, std::uint64_t deadline_ns)
        : load_(load), requests_(requests), deadline_ns_(deadline_ns), connections_(connections) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        buffer_.resize(kReadChunk);
        result_.latencies.reserve(1 << 20);
    }
    ~Worker() {
        for (auto& connection : connections_)
            if (connection.fd >= 0) ::close(connection.fd);
        ::close(epoll_);
    }

    WorkerResult run() {
        for (auto& connection : connections_) open_and_send(connection);
        epoll_event events[256];
        while (!finished()) {
            // The 50 ms timeout lets finished() be checked again even when no answer arrives.
            const int count = ::epoll_wait(epoll_, events, 256, 50);
            for (int i = 0; i < count && !finished(); ++i) on_readable(*static_cast<Connection*>(events[i].data.ptr));
            if (count == 0 && open_connections() == 0) break;  // nothing left that could answer
        }
        return std::move(result_);
    }

private:
    // A request count takes precedence, and the deadline is then not looked at. Errors count
    // towards it as well as good answers.
    bool finished() const {
        if (requests_ != 0) return result_.ok + result_.errors >= requests_;
        return now_ns() >= deadline_ns_;
    }
    std::size_t open_connections() const {
        return static_cast<std::size_t>(
            std::count_if(connections_.begin(), connections_.end(), [](const Connection& c) { return c.fd >= 0; }));
    }

    void open_and_send(Connection& connection) {
        connection.fd = connect_unix(load_.socket_path);
        if (connection.fd < 0) {
            ++result_.errors;
            return;
        }
        // epoll keeps a pointer to the connection, so connections_ must not be resized after the
        // constructor.
        epoll_event event{EPOLLIN, {.ptr = &connection}};
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection.fd, &event);
        send(connection);
    }

    void send(Connection& connection) {
        // Stops new requests once the share is sent: with 10 requests on 4 connections, a
        // connection goes idle after the tenth send while the others wait for their last answers.
        if (sent_ >= requests_ && requests_ != 0) return;
        ++sent_;
        connection.parser.reset();
        // Stamped before the write, so the latency includes the time spent sending.
        connection.started_ns = now_ns();
        if (!write_all(connection.fd, load_.request)) fail(connection);
    }

    void close_connection(Connection& connection) {
        ::close(connection.fd);
        connection.fd = -1;
    }

    void fail(Connection& connection) {
        ++result_.errors;
        close_connection(connection);
        if (!finished()) open_and_send(connection);
    }

    // An answer with an unexpected status counts as an error but still adds its latency; a
    // connection that breaks goes to fail() and adds none.
    void complete(Connection& connection) {
        result_.latencies.add(now_ns() - connection.started_ns);
        if (connection.parser.status() == load_.expected_status)
            ++result_.ok;
        else
            ++result_.errors;
    }

    void on_readable(Connection& connection) {
        for (;;) {
            ssize_t n = ::read(connection.fd, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) {
                // End of stream: completes a close-delimited answer, else the answer was cut.
                if (n == 0 && connection.parser.finish_at_end_of_stream() == ResponseParser::State::Done) {
                    complete(connection);
                    close_connection(connection);
                    if (!finished()) open_and_send(connection);
                } else {
                    fail(connection);
                }
                return;
            }
            std::string_view data(buffer_.data(), static_cast<std::size_t>(n));
            // One read can hold part of an answer or run past its end. The parser reports how much
            // it used, and an incomplete answer keeps its state in the parser until the next read.
            while (!data.empty()) {
                std::size_t used = 0;
                auto state = connection.parser.feed(data, used);
                data.remove_prefix(used);
                if (state == ResponseParser::State::Invalid) return fail(connection);
                if (state == ResponseParser::State::Incomplete) break;
                complete(connection);
                if (connection.parser.wants_close()) {
                    // The server will not take another request on this connection, so the next one
                    // needs a new one.
                    close_connection(connection);
                    if (!finished()) open_and_send(connection);
                    return;
                }
                if (finished()) return;
                send(connection);
                if (connection.fd < 0) return;
            }
        }
    }

    const HttpLoad& load_;
    const std::uint64_t requests_;
    const std::uint64_t deadline_ns_;
    std::vector<Connection> connections_;
    std::uint64_t sent_ = 0;
    int epoll_ = -1;
    std::vector<char> buffer_;
    WorkerResult result_;
};

}  // namespace

// Each line in extra_headers must bring its own "\r\n", since the text goes in unchanged.
std::string build_request(std::string_view method, std::string_view path, std::string_view extra_headers,
                          std::string_view body) {
    std::string request;
    request.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: localhost\r\n");
    request.append(extra_headers);
    // A POST without a body still states its length, as "Content-Length: 0".
    if (!body.empty() || method == "POST") request.append("Content-Length: " + std::to_string(body.size()) + "\r\n");
    request.append("\r\n").append(body);
    return request;
}

Summary run_http_load(const HttpLoad& load) {
    // No more threads than connections, so that no worker starts without one.
    const int threads = std::max(1, std::min(load.threads, load.connections));
    const std::uint64_t start = now_ns();
    const auto deadline = start + static_cast<std::uint64_t>(load.seconds * 1e9);
    std::vector<WorkerResult> results(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // The remainder goes to the first threads: 10 connections on 4 threads are shared out as
        // 3, 3, 2 and 2.
        const int share = load.connections / threads + (t < load.connections % threads ? 1 : 0);
        const std::uint64_t requests =
            load.requests == 0 ? 0 : load.requests / threads + (t < static_cast<int>(load.requests % threads) ? 1 : 0);
        // The loop's own values are copied because they change or end before the thread may read
        // them. Each thread writes to its own slot of results, which was sized beforehand.
        pool.emplace_back([&, t, share, requests] {
            Worker worker(load, share, requests, deadline);
            results[static_cast<std::size_t>(t)] = worker.run();
        });
    }
    for (auto& thread : pool) thread.join();

    Summary summary;
    summary.seconds = static_cast<double>(now_ns() - start) / 1e9;
    // Percentiles cannot be combined from the threads' own percentiles, so the samples are merged
    // first.
    Latencies all;
    for (auto& result : results) {
        summary.ok += result.ok;
        summary.errors += result.errors;
        all.merge(result.latencies);
    }
    // Only answers with the expected status count: 30,000 of them in 3 seconds give 10,000 per
    // second, whatever the number of errors.
    summary.per_second = static_cast<double>(summary.ok) / summary.seconds;
    all.summarize(summary);
    return summary;
}

}  // namespace bench
