// Decoders of outside data fed crafted input: each must cost about as much
// as reading its input once.
// - a 4 MiB history head made of sync bytes each claiming a payload of a
//   megabyte (one length throughout, or a different one at every byte), read
//   whole as the archive reads it;
// - a 4 MB JSON object of 330,000 keys, parsed as text from outside;
// and, for scale, a well-formed head and JSON document of the same size.
// Bytes per second count the input.

#include "History/Format/HistoryHead.h"
#include "Support/Json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tavrick;

constexpr std::size_t inputSize = std::size_t{4} << 20;
const Date dayStart = Date::fromUnix(1741305600);

Bytes hostileHead(bool varyLengths) {
    Bytes file = HistoryHead::header(dayStart);
    std::uint32_t length = HistoryHead::maxPayload;
    while (file.size() < inputSize) {
        file.push_back(HistoryHead::syncByte);
        file.push_back(static_cast<std::uint8_t>(HistoryHead::RecordType::values));
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        if (varyLengths) length = HistoryHead::maxPayload - static_cast<std::uint32_t>(file.size() % 65521);
    }
    return file;
}

Bytes wellFormedHead() {
    Bytes file = HistoryHead::header(dayStart);
    HistoryHead::Tables tables;
    for (std::int64_t i = 0; file.size() < inputSize; ++i) {
        const HistoryEvent event(dayStart.adding(static_cast<double>(i % 86400)), HistoryEvent::Kind::appLaunched,
                                 "app " + std::to_string(i % 500), std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, static_cast<std::int32_t>(i % 30000));
        const Bytes record = HistoryHead::eventRecord(event, dayStart, tables);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

void readHead(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        auto read = HistoryHead::read(file);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void hostileHeadOneLength(benchmark::State& state) { readHead(state, hostileHead(false)); }
void hostileHeadVariedLengths(benchmark::State& state) { readHead(state, hostileHead(true)); }
void wellFormedHeadRead(benchmark::State& state) { readHead(state, wellFormedHead()); }

std::string wideObject() {
    std::string text = "{";
    for (int i = 0; text.size() < inputSize; ++i) {
        if (i) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

std::string manySmallObjects() {
    std::string text = "[";
    for (int i = 0; text.size() < inputSize; ++i) {
        if (i) text += ',';
        text += R"({"name":"process )" + std::to_string(i) + R"(","pid":)" + std::to_string(i) +
                R"(,"cpu":12.5,"memory":1048576,"path":"/usr/bin/app"})";
    }
    return text + "]";
}

void parseJson(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        Json value = json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void wideJsonObject(benchmark::State& state) { parseJson(state, wideObject()); }
void manySmallJsonObjects(benchmark::State& state) { parseJson(state, manySmallObjects()); }

} // namespace

BENCHMARK(hostileHeadOneLength)->Unit(benchmark::kMillisecond);
BENCHMARK(hostileHeadVariedLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(wellFormedHeadRead)->Unit(benchmark::kMillisecond);
BENCHMARK(wideJsonObject)->Unit(benchmark::kMillisecond);
BENCHMARK(manySmallJsonObjects)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
