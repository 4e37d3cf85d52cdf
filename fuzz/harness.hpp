// What several fuzz targets share: running a coroutine to its end on this
// thread, reading a request head the way the connection does, and the
// application state a route table needs.
#pragma once

#include "app_state.hpp"
#include "http/message.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace vorn::fuzz {

// The io_context every target runs its coroutines on.
boost::asio::io_context& io();

// Runs `task` and everything it starts until the context has no work left.
template <class T> T run(boost::asio::awaitable<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(
        io(), [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); },
        [&](std::exception_ptr error) { failure = error; });
    io().restart();
    io().run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

// One request parsed from raw bytes with Beast's parser, as the connection
// reads it (head size limit included); nothing when it does not parse.
std::optional<http::Request> parse_request(std::string_view raw);

// Application state without a live event subscriber; `dist` for prebuilt mode.
std::shared_ptr<AppState> make_state(std::optional<std::filesystem::path> dist = std::nullopt);

}  // namespace vorn::fuzz
