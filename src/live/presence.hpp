// Reports a user online or offline to the backend; the answer is ignored.
#pragma once

#include "config/backend_options.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace vorn::live {

// One report per user is in flight at a time, so the backend sees a user's
// states in the order they happened. A call made while one is in flight
// returns at once, and its state is sent when that report is done (the
// newest state asked for in the meantime wins; none is sent when it is the
// state just reported). `options` is copied: a report may outlive its socket.
// `instance` names this service instance (live/presence_lease.hpp).
boost::asio::awaitable<void> mark_presence(backend::BackendOptions options, std::string instance, std::uint64_t user_id,
                                           bool online);

}  // namespace vorn::live
