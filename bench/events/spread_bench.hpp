// The live-events figure for more sockets than one instance (or one client
// process) may hold: N instances of the service reading one events.sock,
// their sockets held by several client processes, one event to all of them.
// Directly on the instances' sockets (users spread evenly over them), or
// through nginx with the users hashed over the instances.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

struct SpreadOptions {
    std::string service;
    std::size_t sockets = 0;
    std::size_t instances = 1;
    std::size_t per_process = 18000;  // sockets per client process
    int broadcasts = 20;
    int collect_timeout_ms = 10000;  // how long each event may take to reach every socket
    bool through_router = false;
    int router_workers = 4;
    std::string results_file;
};

// Prints the figures; the exit status for main.
int run_spread(const SpreadOptions& options);

}  // namespace bench
