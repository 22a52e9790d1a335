// Throughput of the LZFSE codec on the test vectors (text, JSON records,
// doubles): compression, and decompression both through the bounded
// inflate() of the remote link and the history and into a reused buffer.
// Bytes per second count the uncompressed size.

#include "Support/Compression.h"
#include "Support/Lzfse.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The path starts from this source file's path at build time, so the fixtures must still lie there
// at run time. A file that does not open gives an empty vector.
Bytes vector(const std::string& name) {
    auto path = std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "fixtures" / "lzfse" / name;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Indexed by the benchmark argument, so the DenseRange calls below must stay within 0 to 2.
const char* const names[] = {"text", "records", "doubles"};

void compress(benchmark::State& state) {
    Bytes input = vector(std::string(names[state.range(0)]) + ".bin");
    std::size_t compressed = 0;
    for (auto _ : state) {
        Bytes out = tavrick::lzfseCompress(input);
        compressed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(names[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // Compressed size over original: 1,000 bytes packed into 250 give 0.25. An empty input gives 0
    // instead of a division by zero.
    state.counters["ratio"] = input.empty() ? 0 : static_cast<double>(compressed) / static_cast<double>(input.size());
}

void inflate(benchmark::State& state) {
    Bytes stream = vector(std::string(names[state.range(0)]) + ".lzfse");
    std::size_t size = 0;
    for (auto _ : state) {
        // The second argument is the bound on the output, 64 MiB. The uncompressed size is taken
        // from the result, as only the packed file is loaded here.
        Bytes out = tavrick::Compression::inflate(stream, 67108864);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(names[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void decodeIntoReusedBuffer(benchmark::State& state) {
    Bytes stream = vector(std::string(names[state.range(0)]) + ".lzfse");
    Bytes out;
    // Reserved once, 4 MiB: clear() keeps the capacity, so output that fits in it causes no
    // reallocation in the timed loop.
    out.reserve(std::size_t{4} << 20);
    for (auto _ : state) {
        out.clear();
        tavrick::LzfseDecoder decoder(stream);
        // Decodes in steps of 65536 until the status is anything but progress.
        while (decoder.decode(out, 65536) == tavrick::LzfseStatus::progress) {}
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(names[state.range(0)]);
    // The buffer is cleared at the start of an iteration, not at its end, so it still holds the
    // last output here.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

} // namespace

BENCHMARK(compress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeIntoReusedBuffer)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
