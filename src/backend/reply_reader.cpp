/*
 * Turns bytes from the backend into one final reply, at whatever boundaries they arrive. Bytes
 * enter through space() and commit(), or feed(), wait in a pending buffer and go to Beast's
 * parser, which is replaced after each interim reply. The state leaves NeedMore once and then
 * stays put. When the connection ends, end_of_stream() settles a reply still open, and take() is
 * for a reader that reached Done.
 */
#include "backend/reply_reader.hpp"

#include "base/text.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstring>
#include <optional>

namespace vorn::backend {

namespace http = boost::beast::http;

namespace {

// A head larger than this is no reply of the backend's.
constexpr std::size_t kHeaderLimit = 64 * 1024;

// A string body that grows by appending what arrives: unlike Beast's
// string_body it reserves nothing for a stated Content-Length, so a backend
// that claims 256 MiB and stalls costs only what it sent.
struct GrowingStringBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& error) { error = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& error) {
            // Accepts every byte offered and reports the full count, which tells the parser that
            // nothing is left over. The size bound is the parser's body_limit, not kept here.
            std::size_t size = 0;
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                body_.append(static_cast<const char*>(buffer.data()), buffer.size());
                size += buffer.size();
            }
            error = {};
            return size;
        }

        void finish(boost::system::error_code& error) { error = {}; }

    private:
        value_type& body_;
    };
};

using Parser = http::response_parser<GrowingStringBody>;

}  // namespace

struct ReplyReader::Parsing {
    boost::beast::flat_buffer pending;  // bytes the parser has not taken yet
    std::optional<Parser> parser;
    bool got_some = false;  // of the current (interim or final) reply

    // Begins a fresh reply with the same limits. `pending` is left alone because it may already
    // hold the start of the next reply.
    void start(std::size_t body_limit) {
        parser.emplace();
        parser->header_limit(kHeaderLimit);
        parser->body_limit(body_limit);
        // Lets one put() go on from the head into the body instead of stopping after the head.
        parser->eager(true);
        got_some = false;
    }
};

ReplyReader::ReplyReader(std::size_t body_limit) : body_limit_(body_limit), parsing_(std::make_unique<Parsing>()) {
    parsing_->start(body_limit_);
}

ReplyReader::~ReplyReader() = default;

// The span points into the pending buffer, and a later call may move that storage, so fill and
// commit it before asking again.
std::span<char> ReplyReader::space(std::size_t size) {
    const auto buffer = parsing_->pending.prepare(size);
    return {static_cast<char*>(buffer.data()), buffer.size()};
}

ReplyReader::State ReplyReader::commit(std::size_t size) {
    parsing_->pending.commit(size);
    // A settled state is final: later bytes are not parsed and cannot turn Done into Bad.
    if (state_ != State::NeedMore) return state_;
    return state_ = parse();
}

ReplyReader::State ReplyReader::feed(std::string_view bytes) {
    if (bytes.empty() || state_ != State::NeedMore) return state_;
    const auto room = space(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    return commit(bytes.size());
}

ReplyReader::State ReplyReader::parse() {
    auto& parsing = *parsing_;
    for (;;) {
        if (parsing.pending.size() == 0) return State::NeedMore;
        boost::system::error_code error;
        const std::size_t used = parsing.parser->put(parsing.pending.data(), error);
        parsing.pending.consume(used);
        if (used > 0) parsing.got_some = true;
        // An incomplete head is no failure: its unconsumed bytes stay in `pending` and are offered
        // again together with the next ones.
        if (error == http::error::need_more) return State::NeedMore;
        if (error == http::error::header_limit || error == http::error::body_limit) return State::TooLarge;
        if (error) return State::Bad;
        // The parser takes any three digits: a code below 100 is none.
        if (parsing.parser->is_header_done() && parsing.parser->get().result_int() < 100) return State::Bad;
        // For example, "100 Continue" followed by "200 OK" in one read: the first completes, the
        // parser is replaced, and the loop parses the 200 from what remains in `pending`.
        if (parsing.parser->is_done()) {
            const unsigned status = parsing.parser->get().result_int();
            if (status >= 200) return State::Done;
            if (status == 101) return State::Bad;
            parsing.start(body_limit_);  // an interim reply: the final one follows
            continue;
        }
        // Without progress another round would see the same bytes and loop forever.
        if (used == 0) return State::NeedMore;
    }
}

ReplyReader::State ReplyReader::end_of_stream(bool read_error) {
    // A reply that is already whole ignores how the connection ended, so a later read error is not
    // recorded.
    if (state_ != State::NeedMore) return state_;
    read_error_ = read_error;
    auto& parsing = *parsing_;
    // Nothing of a final reply arrived, either because the stream was empty or because it ended
    // after an interim reply.
    if (!parsing.got_some) return state_ = State::Bad;
    boost::system::error_code error;
    // The close completes a body that has neither a length nor chunks. A reply stating 10 bytes
    // that delivered 4 gets an error here and becomes Bad.
    parsing.parser->put_eof(error);
    return state_ = error ? State::Bad : State::Done;
}

// Moves the message out of the parser, so call it once, in Done. Repeated headers stay separate
// entries, and `early` keeps its default.
BackendReply ReplyReader::take() {
    auto message = parsing_->parser->release();
    BackendReply reply;
    reply.status = message.result_int();
    for (const auto& field : message)
        reply.headers.emplace_back(text::lossy_utf8(std::string(field.name_string())),
                                   text::lossy_utf8(std::string(field.value())));
    reply.body = std::move(message.body());
    reply.read_error = read_error_;
    return reply;
}

// `reply` is written only on Done; with any other state it keeps what the caller had in it.
ReplyReader::State read_reply(std::string_view bytes, std::size_t body_limit, BackendReply& reply) {
    ReplyReader reader(body_limit);
    auto state = reader.feed(bytes);
    if (state == ReplyReader::State::NeedMore) state = reader.end_of_stream();
    if (state == ReplyReader::State::Done) reply = reader.take();
    return state;
}

}  // namespace vorn::backend
