// Where the backend's RPC socket is and how long and how much an exchange
// with it may take: the backend client's part of the settings, kept with
// them so that what holds it (AppState) needs nothing of the client.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vorn::backend {

struct BackendOptions {
    std::string rpc_socket;                                // socket_paths.hpp, rpc_sock_path()
    std::chrono::milliseconds timeout{30000};              // connect, write and whole reply
    std::size_t reply_max_bytes = std::size_t{256} << 20;  // the largest reply body read
};

}  // namespace vorn::backend
