// Reports a user online or offline to the backend; the answer is ignored.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>

namespace vorn::live {

boost::asio::awaitable<void> mark_presence(std::uint64_t user_id, bool online);

}  // namespace vorn::live
