// libFuzzer target for the LZFSE decoder (clang: -fsanitize=fuzzer,address).
// Any input must decode or fail cleanly within the limit; whatever decodes
// must survive a round trip through the encoder.

#include "Support/Compression/Lzfse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t limit = std::size_t{1} << 22;
    std::span<const std::uint8_t> input(data, size);

    std::vector<std::uint8_t> whole;
    auto error = tavrick::lzfseDecompress(input, limit, whole);
    if (whole.size() > limit + 65536) std::abort();

    // Small, odd steps must give the same result as whole ones.
    if (size > 0) {
        std::vector<std::uint8_t> stepped;
        tavrick::LzfseDecoder decoder(input);
        const std::size_t step = 1 + data[0] % 97;
        tavrick::LzfseStatus status;
        do {
            status = decoder.decode(stepped, step);
        } while (status == tavrick::LzfseStatus::progress && stepped.size() <= limit);
        if (!error && (status != tavrick::LzfseStatus::end || stepped != whole)) std::abort();
    }

    if (!error) {
        std::vector<std::uint8_t> again;
        auto stream = tavrick::lzfseCompress(whole);
        if (tavrick::lzfseDecompress(stream, limit, again) || again != whole) std::abort();
    }
    return 0;
}
