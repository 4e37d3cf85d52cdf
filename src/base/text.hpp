// Byte rules every layer needs: UTF-8, percent-decoding, decimal numbers and
// the two kinds of header text. Nothing here knows about requests or sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::text {

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per
// maximal ill-formed subpart); valid text is returned as it is, uncopied.
std::string lossy_utf8(std::string text);

// Percent-decodes one path or query piece; malformed escapes stay as they are.
std::string percent_decode(std::string_view text);
// An unsigned 64-bit decimal number: digits only, at least one, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// Every byte a tab or 0x20..0x7E. The rule for text the service writes into
// a request head of its own or passes on as identity: nothing outside printable
// ASCII can smuggle a line break or an encoding surprise into a peer's head.
bool is_acceptable_header_text(std::string_view value);
// No control byte but tab (bytes from 0x80 up allowed, as HTTP's field-value
// grammar allows them). The rule for a backend's response header relayed to
// the browser: it only has to keep the response head intact.
bool is_field_value_text(std::string_view value);

// A value from outside made safe for one log line: control bytes, DEL and
// backslash escaped ("\n", "\t", "\x01", "\\"), bytes from 0x80 up kept only
// when the whole value is UTF-8 (else escaped too), and no more than
// `max_bytes` of it kept, the rest counted ("...(+N bytes)").
inline constexpr std::size_t kLogValueMaxBytes = 200;
std::string log_value(std::string_view value, std::size_t max_bytes = kLogValueMaxBytes);

}  // namespace vorn::text
