// The process's stop on SIGTERM or SIGINT: the socket's name goes (the
// router's next connect fails and goes to another instance, nothing sent),
// the connections already queued are still accepted, every request already
// read is answered, idle connections close, live sockets are closed with
// 1001 "going away" spread over a window, and systemd hears STOPPING=1. It
// ends when every connection has ended or the drain time has passed. A
// second signal ends the process at once.
#pragma once

#include "config/limits.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>

#include <sys/types.h>

#include <filesystem>
#include <memory>

namespace vorn {

// The listening socket's file, to remove it on a stop only while it is still ours.
struct BoundSocket {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};
BoundSocket bound_socket(const std::filesystem::path& path);

// SIGTERM and SIGINT caught from now on: made before the process says it is
// ready, so that an early signal is a stop too.
std::shared_ptr<boost::asio::signal_set> catch_stop_signals(const boost::asio::any_io_executor& executor);

// Waits for the first signal, then stops as above; returns when the stop has run its course.
// `limits` gives the drain time and the going-away window.
boost::asio::awaitable<void> stop_on_signal(std::shared_ptr<boost::asio::signal_set> signals,
                                            boost::asio::local::stream_protocol::acceptor& acceptor, BoundSocket socket,
                                            Limits limits);

}  // namespace vorn
