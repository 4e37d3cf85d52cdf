// Closing a WebSocket: the status codes the server sends, and how it answers
// a browser's close frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::live {

inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseGoingAway = 1001;  // the service stops; the browser reconnects elsewhere
inline constexpr std::string_view kGoingAwayReason = "going away";
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseInvalidPayload = 1007;  // e.g. a text message that is not UTF-8
inline constexpr std::uint16_t kCloseMessageTooBig = 1009;

// A code a peer may send in a close frame: the assigned ones of 1000..1014
// but those reserved for local use only (1004, 1005, 1006), and 3000..4999.
bool is_sendable_close_code(std::uint16_t code);

// The code to answer a browser's close frame with, given its payload: its
// own code when the frame is valid (none when it gave none), 1002 for a
// one-byte payload or a code nobody may send, 1007 for a reason that is not
// UTF-8.
std::optional<std::uint16_t> answer_to_close(std::string_view payload);

// A whole close frame from the server (unmasked), with the code when given
// and then the reason (short UTF-8 text).
std::string close_frame(std::optional<std::uint16_t> code, std::string_view reason = {});

}  // namespace vorn::live
