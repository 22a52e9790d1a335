// What an oversized reading from a paired machine costs its watcher: 50,000
// processes, 500 volumes and 1,000 sensors in one frame, decoded and held to
// sense as the client does on receipt. The decoder drops a reading's rows
// past their ceilings as it reads them, so the memory at the peak stays near
// the size of the frame's text, whatever the row count.
//
// Every allocation of the program is counted (live bytes as the allocator
// hands them out); `peakBytes` is the most held at once while decoding, over
// what was held before; `keptBytes` what the kept message still holds.

#include "Remote/RemoteFraming.h"
#include "Support/Json.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteSense.h"
#include "Remote/RemoteWire.h"
#include "Support/Compression/Compression.h"

#include "../tests/Remote/RemoteSamples.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};
} // namespace

// The replaced operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace tavrick;

Bytes oversizedFrame() {
    SystemReading reading = test::sampleReading(50000);
    reading.volumes->resize(500, (*reading.volumes)[0]);
    reading.sensors->sensors.resize(1000, reading.sensors->sensors[0]);
    return RemoteWire::encode(RemoteMessage::reading(reading));
}

template <typename Receive>
void receive(benchmark::State& state, Receive receiveFrame) {
    const Bytes frame = oversizedFrame();
    const std::span<const std::uint8_t> payload(frame.data() + 4, frame.size() - 4);
    long long peak = 0;
    long long kept = 0;
    for (auto _ : state) {
        const long long before = liveBytes.load();
        peakBytes = before;
        auto message = receiveFrame(payload);
        benchmark::DoNotOptimize(&message);
        peak = std::max(peak, peakBytes.load() - before);
        kept = liveBytes.load() - before;
    }
    state.counters["wireBytes"] = double(frame.size());
    state.counters["peakBytes"] = double(peak);
    state.counters["keptBytes"] = double(kept);
}

void BM_ReceiveOversizedReading(benchmark::State& state) {
    receive(state, [](std::span<const std::uint8_t> payload) { return RemoteWire::received(RemoteWire::decode(payload)); });
}

// For scale: the whole document read first and bounded after, as a decoder
// without the list ceilings would.
void BM_ReceiveOversizedReadingWhole(benchmark::State& state) {
    receive(state, [](std::span<const std::uint8_t> payload) {
        const Bytes content = Compression::inflate(payload, RemoteWire::maxMessageContent);
        const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
        RemoteMessage message = RemoteMessage::fromJson(
            json::parse(text, json::ParseLimits{static_cast<std::size_t>(RemoteWire::maxMessageContent), 64}));
        return RemoteWire::bounded(message.as<RemoteMessage::Reading>()->reading);
    });
}

} // namespace

BENCHMARK(BM_ReceiveOversizedReading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveOversizedReadingWhole)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
