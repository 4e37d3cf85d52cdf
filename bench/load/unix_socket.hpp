// Small helpers over raw Unix-domain sockets.
#pragma once

#include <string>
#include <string_view>

namespace bench {

// A connected, non-blocking socket, or -1. The connect itself blocks, so a
// full listen backlog makes it wait rather than fail (a non-blocking connect
// would report EAGAIN, or worse, success followed by ENOTCONN).
int connect_unix(const std::string& path);
// A listening socket at `path` (a stale file there is removed first), or -1.
int listen_unix(const std::string& path, int backlog = 128);
void set_nonblocking(int fd);
// Writes everything, waiting on a non-blocking socket if it must; false on failure.
bool write_all(int fd, std::string_view data);

}  // namespace bench
