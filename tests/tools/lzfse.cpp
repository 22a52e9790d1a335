// Runs the LZFSE codec on files:
//   lzfse encode IN OUT           compresses IN into the stream OUT
//   lzfse decode IN OUT [LIMIT]   decompresses the stream IN into OUT, refusing
//                                 to produce more than LIMIT bytes (1 GiB when
//                                 not given)
// Exits with 0 on success; 1 with a message when the stream is corrupt or too
// large or a file cannot be read or written; 2 on wrong usage.

#include "Support/Compression/Lzfse.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool readAll(const char* path, std::vector<std::uint8_t>& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    // One read of the whole file where its size is known, then whatever a
    // pipe or a growing file still has.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    out.resize(error ? 0 : static_cast<std::size_t>(size));
    std::size_t got = std::fread(out.data(), 1, out.size(), file);
    out.resize(got);
    std::uint8_t buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) out.insert(out.end(), buffer, buffer + n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool writeAll(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    const bool encode = argc == 4 && std::string(argv[1]) == "encode";
    const bool decode = (argc == 4 || argc == 5) && std::string(argv[1]) == "decode";
    std::size_t limit = std::size_t{1} << 30;
    if (decode && argc == 5) {
        const std::string text = argv[4];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) limit = 0;
    }
    if ((!encode && !decode) || limit == 0) {
        std::cerr << "usage: lzfse encode IN OUT | lzfse decode IN OUT [LIMIT]\n";
        return 2;
    }
    std::vector<std::uint8_t> input;
    if (!readAll(argv[2], input)) {
        std::cerr << "lzfse: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> output;
    if (encode) {
        output = tavrick::lzfseCompress(input);
    } else if (auto error = tavrick::lzfseDecompress(input, limit, output)) {
        std::cerr << "lzfse: " << argv[2]
                  << (*error == tavrick::LzfseError::corrupt ? ": not a valid LZFSE stream\n" : ": output too large\n");
        return 1;
    }
    if (!writeAll(argv[3], output)) {
        std::cerr << "lzfse: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
