// The backend reply reader: whatever the bytes, the reply is decided once, the
// same whatever pieces the bytes arrive in, a final reply has a final status,
// its body stays within the bound, and a close-delimited body is the raw
// bytes after the final head.
#include "backend/reply_reader.hpp"
#include "base/text.hpp"
#include "check.hpp"

#include <boost/beast/core/string.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kLimit = 4096;
using State = vorn::backend::ReplyReader::State;

// The state and reply for `bytes` fed in two pieces cut at `cut`.
State read_in_two(std::string_view bytes, std::size_t cut, vorn::backend::BackendReply& reply) {
    vorn::backend::ReplyReader reader(kLimit);
    reader.feed(bytes.substr(0, cut));
    State state = reader.feed(bytes.substr(cut));
    if (state == State::NeedMore) state = reader.end_of_stream();
    if (state == State::Done) reply = reader.take();
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vorn::backend::BackendReply whole;
    const State state = vorn::backend::read_reply(bytes, kLimit, whole);
    FUZZ_CHECK(state != State::NeedMore);

    vorn::backend::BackendReply pieces;
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    FUZZ_CHECK(read_in_two(bytes, cut, pieces) == state);
    if (state != State::Done) return 0;

    FUZZ_CHECK(pieces.body == whole.body && pieces.status == whole.status && pieces.headers == whole.headers);
    FUZZ_CHECK(whole.status >= 200 && whole.status <= 999 && whole.status != 101);
    FUZZ_CHECK(whole.body.size() <= kLimit);
    for (const auto& [name, value] : whole.headers)
        FUZZ_CHECK(vorn::text::is_valid_utf8(name) && vorn::text::is_valid_utf8(value));
    // Without a length or chunks, the body is every byte after the final head.
    bool framed = false;
    for (const auto& [name, value] : whole.headers) {
        framed =
            framed || boost::beast::iequals(name, "content-length") || boost::beast::iequals(name, "transfer-encoding");
    }
    if (!framed && whole.status != 204 && whole.status != 304) FUZZ_CHECK(bytes.ends_with(whole.body));
    return 0;
}
