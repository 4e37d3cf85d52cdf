#include "live/inbound.hpp"

#include "backend/rpc_call.hpp"
#include "base/text.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

namespace vorn::live {

namespace json = boost::json;

InboundMessage classify_inbound(std::string_view text) {
    json::error_code ec;
    auto value = json::parse(text, ec);
    if (ec) return {};
    const auto* object = value.if_object();
    std::string type;
    if (object) {
        if (auto* t = object->if_contains("type"); t && t->is_string()) type = t->get_string();
    }
    if (type == "pong") return {InboundMessage::Kind::Pong};

    const json::value* channel = object ? object->if_contains("channel_id") : nullptr;
    if (!channel) return {};
    std::uint64_t channel_id = 0;
    if (channel->is_uint64())
        channel_id = channel->get_uint64();
    else if (channel->is_int64() && channel->get_int64() >= 0)
        channel_id = static_cast<std::uint64_t>(channel->get_int64());
    else
        return {};

    if (type == "typing.start") {
        std::string user_name;
        if (auto* n = object->if_contains("user_name"); n && n->is_string()) user_name = n->get_string();
        return {InboundMessage::Kind::TypingStart, channel_id, std::move(user_name)};
    }
    if (type == "typing.stop") return {InboundMessage::Kind::TypingStop, channel_id};
    return {InboundMessage::Kind::Unexpected, channel_id, {}, std::move(type)};
}

boost::asio::awaitable<void> handle_inbound(const backend::BackendOptions& options, const InboundMessage& message,
                                            std::uint64_t user_id, RepeatedWarning& unexpected) {
    using Kind = InboundMessage::Kind;
    switch (message.kind) {
    case Kind::TypingStart:
    case Kind::TypingStop: {
        const bool start = message.kind == Kind::TypingStart;
        const auto result =
            co_await backend::rpc_call(options, "typing.relay",
                                       json::object{{"caller_id", user_id},
                                                    {"channel_id", message.channel_id},
                                                    {"kind", start ? "start" : "stop"},
                                                    {"user_name", start ? message.user_name : std::string()}},
                                       std::nullopt);
        if (const auto* failure = std::get_if<backend::RpcFailure>(&result)) {
            thread_local RepeatedWarning failed("Typing relay failed");
            failed.warn("kind=" + std::string(backend::kind_name(failure->kind)));
        }
        break;
    }
    case Kind::Unexpected: unexpected.warn("kind=" + text::log_value(message.type)); break;
    case Kind::Ignored:
    case Kind::Pong: break;
    }
}

}  // namespace vorn::live
