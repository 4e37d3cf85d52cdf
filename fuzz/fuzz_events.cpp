// Envelope decoding and event writing. Any accepted frame's event, written as
// the socket sends it, decodes back to the same event: wrapped in an envelope
// again (object and array forms alike) it reads back and writes the same text.
#include "base/text.hpp"
#include "check.hpp"
#include "events/events.hpp"

#include <boost/json/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace json = boost::json;
using vorn::events::decode_envelope;
using vorn::events::encode_seq_event;
using vorn::events::Envelope;
using vorn::events::SeqEvent;

std::string recipients_json(const Envelope& envelope) {
    std::string out = "[";
    for (std::size_t i = 0; i < envelope.recipients.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(envelope.recipients[i]);
    }
    return out + ']';
}

std::string_view kind_type(const vorn::events::UserEvent& event) {
    return std::visit([](const auto& kind) { return std::string_view(std::decay_t<decltype(kind)>::type); }, event);
}

// The written text is compact JSON: an object whose first members are the
// number and the kind's "type".
void check_written(std::string_view written, std::uint64_t seq, const vorn::events::UserEvent& event) {
    FUZZ_CHECK(vorn::text::is_valid_utf8(written));
    const std::string prefix =
        "{\"seq\":" + std::to_string(seq) + ",\"type\":\"" + std::string(kind_type(event)) + "\"";
    FUZZ_CHECK(written.starts_with(prefix));
    json::error_code ec;
    const json::value parsed = json::parse(written, ec);
    FUZZ_CHECK(!ec);
    FUZZ_CHECK(parsed.is_object());
}

void check_reads_back(const Envelope& original, const std::string& frame, const std::string& written,
                      std::uint64_t seq) {
    const auto again = decode_envelope(frame);
    if (!again.envelope) std::fprintf(stderr, "re-read failed: %s\nframe: %s\n", again.error.c_str(), frame.c_str());
    FUZZ_CHECK(again.envelope.has_value());
    FUZZ_CHECK(again.envelope->recipients == original.recipients);
    FUZZ_CHECK(again.envelope->event.index() == original.event.index());
    const std::string rewritten = encode_seq_event(SeqEvent{seq, again.envelope->event});
    if (rewritten != written)
        std::fprintf(stderr, "written:   %s\nrewritten: %s\n", written.c_str(), rewritten.c_str());
    FUZZ_CHECK(rewritten == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    auto decoded = decode_envelope(frame);
    if (!decoded.envelope) {
        FUZZ_CHECK(!decoded.error.empty());
        return 0;
    }
    const Envelope& envelope = *decoded.envelope;
    const std::uint64_t seq = size * 2654435761u;  // any number; varied by the input
    const std::string written = encode_seq_event(SeqEvent{seq, envelope.event});
    check_written(written, seq, envelope.event);

    // The "seq" member of the written event is not a field of any kind: it is skipped on reading.
    const std::string recipients = recipients_json(envelope);
    check_reads_back(envelope, "{\"event\":" + written + ",\"recipients\":" + recipients + "}", written, seq);
    check_reads_back(envelope, "[" + recipients + "," + written + "]", written, seq);
    return 0;
}
