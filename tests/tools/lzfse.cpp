// Runs the LZFSE codec on files:
//   lzfse encode IN OUT   compresses IN into the stream OUT
//   lzfse decode IN OUT   decompresses the stream IN into OUT
// Exits with 0 on success; 1 with a message when the stream is corrupt or a
// file cannot be read or written; 2 on wrong usage.

#include "Support/Lzfse.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

bool readAll(const char* path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeAll(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "encode" && std::string(argv[1]) != "decode")) {
        std::cerr << "usage: lzfse encode|decode IN OUT\n";
        return 2;
    }
    const bool encode = std::string(argv[1]) == "encode";
    std::vector<std::uint8_t> input;
    if (!readAll(argv[2], input)) {
        std::cerr << "lzfse: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> output;
    if (encode) {
        output = tavrick::lzfseCompress(input);
    } else if (auto error = tavrick::lzfseDecompress(input, std::numeric_limits<std::size_t>::max() / 4, output)) {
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
