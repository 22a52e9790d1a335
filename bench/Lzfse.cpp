// Throughput of the LZFSE codec on the test vectors (text, JSON records,
// doubles): compression, and decompression through the bounded inflate() of
// the remote link and the history, into a reused buffer and into memory the
// caller owns.
// Bytes per second count the uncompressed size.
//
// With TAVRICK_LZFSE_FILE naming a file, the same for that file as well
// (compressed and decompressed whole, as the lzfse tool does), for figures
// on a large input such as some tens of megabytes of text.

#include "Support/Compression/Compression.h"
#include "Support/Compression/Lzfse.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes vector(const std::string& name) {
    auto path = std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "fixtures" / "lzfse" / name;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    state.counters["ratio"] = input.empty() ? 0 : static_cast<double>(compressed) / static_cast<double>(input.size());
}

void inflate(benchmark::State& state) {
    Bytes stream = vector(std::string(names[state.range(0)]) + ".lzfse");
    std::size_t size = 0;
    for (auto _ : state) {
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
    out.reserve(std::size_t{4} << 20);
    for (auto _ : state) {
        out.clear();
        tavrick::LzfseDecoder decoder(stream);
        while (decoder.decode(out, 65536) == tavrick::LzfseStatus::progress) {}
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(names[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// Into memory that is never cleared, sized from what the headers announce,
// as the lzfse tool decodes: the codec alone, without the vector's upkeep.
void decodeIntoCallerMemory(benchmark::State& state) {
    Bytes stream = vector(std::string(names[state.range(0)]) + ".lzfse");
    const std::size_t announced = static_cast<std::size_t>(tavrick::lzfseAnnouncedSize(stream));
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(announced + tavrick::LzfseDecoder::workSpace);
    std::size_t size = 0;
    for (auto _ : state) {
        size = 0;
        tavrick::LzfseDecoder decoder(stream);
        if (decoder.decodeInto(buffer.get(), size, announced) == tavrick::LzfseStatus::corrupt)
            state.SkipWithError("does not decode");
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetLabel(names[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

} // namespace

BENCHMARK(compress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeIntoReusedBuffer)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeIntoCallerMemory)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

namespace {

Bytes readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void compressFile(benchmark::State& state, const Bytes& input) {
    std::size_t compressed = 0;
    for (auto _ : state) {
        Bytes out = tavrick::lzfseCompress(input);
        compressed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["compressed"] = static_cast<double>(compressed);
}

void decompressFile(benchmark::State& state, const Bytes& stream, std::size_t size) {
    for (auto _ : state) {
        Bytes out;
        if (tavrick::lzfseDecompress(stream, size, out)) state.SkipWithError("does not decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

} // namespace

int main(int argc, char** argv) {
    static Bytes input;
    static Bytes stream;
    if (const char* path = std::getenv("TAVRICK_LZFSE_FILE")) {
        input = readFile(path);
        stream = tavrick::lzfseCompress(input);
        benchmark::RegisterBenchmark("compressFile", [](benchmark::State& state) { compressFile(state, input); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("decompressFile", [](benchmark::State& state) {
            decompressFile(state, stream, input.size());
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
