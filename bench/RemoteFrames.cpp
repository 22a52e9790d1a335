// Encoding and decoding of the remote link's frames: a full reading as it is
// broadcast at every tick (trimmed to the processes that matter), and a
// day's history answer at a one-minute step. Reports the bytes on the wire
// per frame next to the JSON they carry.

#include "Remote/RemoteFraming.h"
#include "Support/Json.h"
#include "Remote/RemoteLimits.h"

#include "../tests/Remote/RemoteSamples.h"

#include <benchmark/benchmark.h>

using namespace tavrick;

namespace {

RemoteMessage readingMessage() {
    // A desktop with 300 processes: the broadcast carries at most 85 of them.
    return RemoteMessage::reading(RemoteWire::trimmed(test::sampleReading(300)));
}

// The largest reading a sharer sends (every list at the ceiling a watcher
// keeps, every figure present): `jsonBytes` is what a reading's budget must
// hold (RemoteWire::readingBytes).
RemoteMessage largestReadingMessage() { return RemoteMessage::reading(RemoteWire::trimmed(test::largestReading())); }

RemoteMessage dayMessage() {
    // 40 series of 1440 minutes, hourly culprits and events.
    return RemoteMessage::history(1, test::sampleDaySlice(40));
}

void encodeFrame(benchmark::State& state, const RemoteMessage& message) {
    Bytes frame;
    for (auto _ : state) {
        frame = RemoteWire::encode(message);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["wireBytes"] = double(frame.size());
    state.counters["jsonBytes"] = double(json::write(message.toJson()).size());
}

void decodeFrame(benchmark::State& state, const RemoteMessage& message) {
    Bytes frame = RemoteWire::encode(message);
    std::span<const std::uint8_t> payload(frame.data() + 4, frame.size() - 4);
    for (auto _ : state) {
        auto decoded = RemoteWire::decode(payload);
        benchmark::DoNotOptimize(&decoded);
    }
    state.counters["wireBytes"] = double(frame.size());
}

void BM_EncodeReadingFrame(benchmark::State& state) { encodeFrame(state, readingMessage()); }
void BM_DecodeReadingFrame(benchmark::State& state) { decodeFrame(state, readingMessage()); }
// What each history request a newer one replaces costs its sharer: the
// answer without a slice that ends its wait.
void BM_EncodeEmptyHistoryAnswer(benchmark::State& state) {
    const RemoteMessage message = RemoteMessage::history(1234567, std::nullopt);
    Bytes frame;
    for (auto _ : state) {
        frame = RemoteWire::encodeStored(message);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["wireBytes"] = double(frame.size());
}
// The same answer compressed, for comparison.
void BM_EncodeEmptyHistoryAnswerCompressed(benchmark::State& state) {
    encodeFrame(state, RemoteMessage::history(1234567, std::nullopt));
}
void BM_EncodeLargestReadingFrame(benchmark::State& state) { encodeFrame(state, largestReadingMessage()); }
void BM_DecodeLargestReadingFrame(benchmark::State& state) { decodeFrame(state, largestReadingMessage()); }
void BM_EncodeDayHistoryFrame(benchmark::State& state) { encodeFrame(state, dayMessage()); }
void BM_DecodeDayHistoryFrame(benchmark::State& state) { decodeFrame(state, dayMessage()); }

void BM_TrimAndBoundReading(benchmark::State& state) {
    auto reading = test::sampleReading(300);
    for (auto _ : state) {
        auto trimmed = RemoteWire::bounded(RemoteWire::trimmed(reading));
        benchmark::DoNotOptimize(&trimmed);
    }
}

} // namespace

BENCHMARK(BM_EncodeReadingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeReadingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeEmptyHistoryAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeEmptyHistoryAnswerCompressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeLargestReadingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLargestReadingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeDayHistoryFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDayHistoryFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimAndBoundReading)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
