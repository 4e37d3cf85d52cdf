// What the browser may send on its live-event socket.
#pragma once

#include "base/logging.hpp"
#include "config/backend_options.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::live {

struct InboundMessage {
    enum class Kind {
        Ignored,      // not JSON, or no usable "channel_id"
        Pong,         // {"type":"pong"}
        TypingStart,  // relayed with `user_name`
        TypingStop,
        Unexpected,  // a usable "channel_id" but another "type"
    };
    Kind kind = Kind::Ignored;
    std::uint64_t channel_id = 0;
    std::string user_name;  // TypingStart: the message's text, or ""
    std::string type;       // Unexpected: the "type" text, or "" when not a string
};

InboundMessage classify_inbound(std::string_view text);

// Acts on one text message that is not a pong: relays typing notices to the
// backend as the connection's own user, logs other kinds through the
// socket's `unexpected` (so one socket cannot flood the log).
boost::asio::awaitable<void> handle_inbound(const backend::BackendOptions& options, const InboundMessage& message,
                                            std::uint64_t user_id, RepeatedWarning& unexpected);

}  // namespace vorn::live
