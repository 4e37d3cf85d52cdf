// Micro figures of the live-event path: decoding an envelope from
// events.sock and writing the JSON each socket receives.
#include "events/events.hpp"

#include <benchmark/benchmark.h>

namespace {

// Builds an envelope frame for a typing.stop event whose recipients are the ids 1 to count, so a
// count of 3 gives [1,2,3] and zero gives an empty array.
std::string envelope_with_recipients(int count) {
    std::string json = "{\"recipients\":[";
    for (int i = 1; i <= count; ++i) {
        // The comma goes before every id but the first, which keeps the array valid JSON with no
        // trailing comma.
        if (i > 1) json += ',';
        json += std::to_string(i);
    }
    return json + "],\"event\":{\"type\":\"typing.stop\",\"channel_id\":5,\"user_id\":7}}";
}

void decode_envelope(benchmark::State& state) {
    // Built once before the timed loop, so the figure covers decoding and not the string building.
    const auto frame = envelope_with_recipients(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = vorn::events::decode_envelope(frame);
        benchmark::DoNotOptimize(result);
    }
    // Total bytes over all iterations, which lets the report show throughput and makes frames of
    // different lengths comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
// Each Arg is a recipient count, read through state.range(0).
BENCHMARK(decode_envelope)->Arg(1)->Arg(100)->Arg(10000);

void decode_message_created(benchmark::State& state) {
    const std::string frame =
        R"({"recipients":[1,2,3],"event":{"type":"message.created","message":{"id":42,"channel_id":5,)"
        R"("user_id":7,"content":"Hello **world**, with `code` and a longer line of text","created_at":1700000000}}})";
    for (auto _ : state) {
        auto result = vorn::events::decode_envelope(frame);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(decode_message_created);

void write_seq_event(benchmark::State& state) {
    const vorn::events::SeqEvent event{.seq = 12, .event = vorn::events::TypingStop{.channel_id = 5, .user_id = 7}};
    for (auto _ : state) {
        auto text = vorn::events::encode_seq_event(event);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(write_seq_event);

// What each socket adds per delivery: the number prefix before the shared body.
void write_seq_prefix(benchmark::State& state) {
    // Advances on each pass, so the number being formatted differs every time and gains digits as
    // the run goes on.
    std::uint64_t seq = 1;
    for (auto _ : state) {
        vorn::events::SeqPrefix prefix(seq++);
        benchmark::DoNotOptimize(prefix.view().data());
    }
}
BENCHMARK(write_seq_prefix);

}  // namespace
