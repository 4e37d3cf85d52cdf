/*
 * Checks and rewrites raw bytes for the layers above. The UTF-8 functions all rest on
 * sequence_length, which judges one sequence at a time: first_invalid steps through the text with
 * it, and lossy_utf8 goes on from the place first_invalid found. The functions keep no state
 * between calls, and bad input is reported through the return value or carried over in a replaced
 * or escaped form.
 */
#include "base/text.hpp"

#include <algorithm>
#include <charconv>

namespace vorn::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at `pos` (Unicode's table of
// well-formed byte sequences), or 0 with `bad` set to the length of its
// maximal ill-formed prefix (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t pos, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        // A stray continuation byte, C0 or C1 (which could only start overlong forms), or a lead
        // above F4.
        bad = 1;
        return 0;
    }
    // Only the second byte has a narrowed range. The byte that fails is not counted in `bad`, so
    // it is examined again as a possible lead: E2 82 41 gives 2, and the 41 survives as "A".
    for (std::size_t i = 1; i < length; ++i) {
        const bool in_range =
            pos + i < text.size() && byte(pos + i) >= (i == 1 ? low : 0x80) && byte(pos + i) <= (i == 1 ? high : 0xBF);
        if (!in_range) {
            bad = i;
            return 0;
        }
    }
    return length;
}

// Position of the first ill-formed sequence, or npos when there is none, as for empty text.
std::size_t first_invalid(std::string_view text) {
    for (std::size_t pos = 0, bad = 0; pos < text.size();) {
        const std::size_t length = sequence_length(text, pos, bad);
        if (length == 0) return pos;
        pos += length;
    }
    return std::string_view::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) { return first_invalid(text) == std::string_view::npos; }

std::string lossy_utf8(std::string text) {
    std::size_t pos = first_invalid(text);
    if (pos == std::string_view::npos) return text;
    std::string fixed;
    // A replacement takes 3 bytes and may stand for a single one, so the result can outgrow the
    // input; the 16 spare bytes cover a few of these.
    fixed.reserve(text.size() + 16);
    fixed.append(text, 0, pos);
    for (std::size_t bad = 0; pos < text.size();) {
        const std::size_t length = sequence_length(text, pos, bad);
        if (length == 0) {
            fixed += kReplacement;
            // `bad` is at least 1, so the loop always moves on. ED A0 80, an encoded surrogate,
            // fails at its second byte and yields three replacements, one per byte.
            pos += bad;
        } else {
            fixed.append(text, pos, length);
            pos += length;
        }
    }
    return fixed;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the percent sign. When they are not both hex digits only the
        // sign is copied, and the scan resumes right behind it: "%%41" gives "%A". Decoded output
        // is not scanned again, so "%2541" gives "%41". The result may hold any byte, including
        // NUL or invalid UTF-8.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit without an error, so the end check is what refuses
    // "12a"; a value too large sets the error. Leading zeros pass: "007" is 7.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An empty value passes, here and in is_field_value_text.
bool is_acceptable_header_text(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

bool is_field_value_text(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

std::string log_value(std::string_view value, std::size_t max_bytes) {
    // The limit counts bytes of the value, not of the line: an escape such as \x01 writes four
    // characters for one byte.
    std::size_t keep = std::min(value.size(), max_bytes);
    // Cut between characters, never inside one.
    while (keep > 0 && keep < value.size() && (static_cast<unsigned char>(value[keep]) & 0xC0) == 0x80) --keep;
    // With max_bytes 2, "a" followed by the three-byte E2 82 AC is cut back to "a", and the line
    // ends in "...(+3 bytes)".
    const std::string_view kept = value.substr(0, keep);
    const std::size_t cut = value.size() - keep;
    // Judged on the kept part only, so invalid bytes beyond the cut do not cause the kept
    // characters to be escaped.
    const bool utf8 = is_valid_utf8(kept);
    constexpr char kHex[] = "0123456789abcdef";
    std::string line;
    line.reserve(kept.size() + 16);
    for (const char c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            line += "\\\\";
        else if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\t')
            line += "\\t";
        else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !utf8)) {
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0xf];
        } else {
            line += c;
        }
    }
    if (cut > 0) line += "...(+" + std::to_string(cut) + " bytes)";
    return line;
}

}  // namespace vorn::text
