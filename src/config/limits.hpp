// Time limits, memory bounds and the connection cap: every wait on a client or on
// the backend has one. Part of the settings (settings.hpp), read once at start
// from the environment (settings_table.cpp); these initialisers are the defaults.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vorn {

struct Limits {
    using Duration = std::chrono::milliseconds;
    // The whole request head must arrive within this, counted from the
    // connection's start (or, for a pipelined request, from the end of the last one).
    Duration header_timeout{std::chrono::seconds(30)};
    // The whole request body must arrive within this once its head is read.
    Duration body_timeout{std::chrono::seconds(60)};
    // A kept-alive connection has this long for the whole head of its next request.
    Duration idle_timeout{std::chrono::seconds(75)};
    // One answer must be written within this.
    Duration send_timeout{std::chrono::seconds(60)};
    // One backend exchange (connect, write, read to the end) must finish within this.
    Duration backend_timeout{std::chrono::seconds(30)};
    // Connections (WebSockets included) above this are closed as soon as they
    // are accepted. 0 until resolved: then 7/8 of the descriptor limit, which
    // leaves the rest for backend exchanges.
    std::size_t max_connections = 0;
    // After SIGTERM or SIGINT: how long answers under way may take before the
    // process ends anyway, counted from the signal.
    Duration drain_timeout{std::chrono::seconds(25)};
    // After SIGTERM or SIGINT: each live socket is closed with 1001 at a random
    // moment within this, so the reconnects reach the other instances spread out.
    Duration going_away_window{std::chrono::seconds(10)};
    // The largest backend reply body read; a longer one ends the exchange.
    // The body grows with the bytes that arrive, never ahead of them on a
    // stated length.
    std::size_t backend_reply_max_bytes = std::size_t{256} << 20;
    // Request bodies held at once by all connections together; a body that
    // would go above it is refused with 503 (read and dropped, never held).
    std::size_t request_body_memory_bytes = std::size_t{256} << 20;
    // Large bodies (1 MiB and up: uploads) one user may hold at once; by
    // default a quarter of request_body_memory_bytes. Large bodies together
    // also leave an eighth of it to small ones (http/body_memory.hpp).
    std::size_t request_body_user_bytes = std::size_t{64} << 20;
    // The largest file --dist serves; a larger one is answered 404 and logged.
    std::size_t dist_file_max_bytes = std::size_t{64} << 20;

    // The shortest of the client-side timeouts: how often a connection's deadline is checked.
    Duration shortest_client_timeout() const;
};

}  // namespace vorn
