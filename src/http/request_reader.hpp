// Reading one request off a connection once its head has begun: the head,
// the checks that decide whether it can be served, its share of body memory,
// 100-continue, and its body. The outcome is a request to dispatch, a
// refusal to answer, or nothing (the client left).
#pragma once

#include "config/limits.hpp"
#include "http/body_memory.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "net/deadline.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <string_view>
#include <variant>

namespace vorn::http {

struct IncomingRequest {
    // Declared before the request so that it is given back after the body is freed.
    BodyReservation body_memory;
    Request request;
    Router::Match match;
};

// A request answered with a fixed text instead of being served. With
// `goes_on` the whole request was read and the client keeps the connection;
// otherwise the connection ends after the answer.
struct Refusal {
    unsigned status;
    std::string_view text;
    bool goes_on = false;
};

// The client left, or broke off within a request: nothing to answer.
struct ConnectionEnded {};

using ReadOutcome = std::variant<IncomingRequest, Refusal, ConnectionEnded>;

// What reading needs of the connection; `deadline` is moved for each step.
struct ReadContext {
    UnixSocket& socket;
    boost::beast::flat_buffer& buffer;
    net::SocketDeadline& deadline;
    const Limits& limits;
    const Router& router;
    BodyPool& bodies;
};

// Reads the next request; its head's deadline is the caller's to set.
boost::asio::awaitable<ReadOutcome> read_request(ReadContext context);

}  // namespace vorn::http
