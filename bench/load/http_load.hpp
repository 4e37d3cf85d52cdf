// Closed-loop HTTP/1.1 load over a Unix socket: `connections` keep-alive
// connections, each sending its next request as soon as the last answer is
// complete, for a fixed time or a fixed number of requests.
#pragma once

#include "load/latency.hpp"

#include <cstdint>
#include <string>

namespace bench {

struct HttpLoad {
    std::string socket_path;
    std::string request;  // the full request bytes, sent as they are
    int connections = 1;
    int threads = 1;
    double seconds = 3;
    std::uint64_t requests = 0;  // stop after this many answers (0: run for `seconds`)
    int expected_status = 200;   // any other status counts as an error
};

Summary run_http_load(const HttpLoad& load);

// "GET /path HTTP/1.1" with Host, the extra header lines and, if given, the body.
std::string build_request(std::string_view method, std::string_view path, std::string_view extra_headers = {},
                          std::string_view body = {});

}  // namespace bench
