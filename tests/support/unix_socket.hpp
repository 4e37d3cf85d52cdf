// Small helpers over raw Unix-domain sockets, for tests and load generators.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vorn::test {

// A connected, non-blocking socket, or -1. The connect itself blocks, so a
// full listen backlog makes it wait rather than fail (a non-blocking connect
// would report EAGAIN, or worse, success followed by ENOTCONN).
int connect_unix(const std::string& path);
// A connected, blocking socket; throws an error naming the path when the connect fails.
int connect_blocking(const std::string& path);
// A listening socket at `path` (a stale file there is removed first), or -1.
int listen_unix(const std::string& path, int backlog = 128);
void set_nonblocking(int fd);
// Writes everything, waiting on a non-blocking socket if it must; false on failure.
bool write_all(int fd, std::string_view data);

// Waits until a socket at `path` accepts a connection; false after `timeout`.
bool wait_for_socket(const std::string& path, std::chrono::milliseconds timeout);

// Sends `bytes` (as much as the peer takes: it may answer early and close),
// then returns everything it sends until it closes or stays silent for
// `timeout`. Throws when the connect fails.
std::string exchange(const std::string& path, std::string_view bytes,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Sends the bytes and closes at once, without reading (a client that goes away).
void send_and_close(const std::string& path, std::string_view bytes);

}  // namespace vorn::test
