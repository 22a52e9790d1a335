// libFuzzer target for the geolocation database reader. Built with clang:
//   -fsanitize=fuzzer,address,undefined
// The first input byte chooses the mode. Mostly the rest of the input is
// taken as the tree and data section of a database whose metadata is valid,
// so the fuzzer spends its time in the tree walk and the data decoder rather
// than in finding the metadata marker; otherwise the input is a whole file.

#include "NetworkDiagnostics/GeoDatabase.h"

#include "../NetworkDiagnostics/MaxMindWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

using tavrick::GeoDatabase;

namespace {

void exercise(const GeoDatabase& database, const std::uint8_t* data, std::size_t size) {
    static const char* const fixed[] = {"0.0.0.0",     "1.2.3.4", "128.0.0.1", "255.255.255.255", "::",
                                        "2001:db8::1", "::ffff:1.2.3.4", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"};
    for (const char* address : fixed) {
        (void)database.location(address);
        (void)database.record(address);
    }
    // Addresses made of the input's own bytes reach parts of the tree the
    // fixed ones do not.
    for (std::size_t at = 0; at + 4 <= size && at < 64; at += 4) {
        const std::string address = std::to_string(data[at]) + "." + std::to_string(data[at + 1]) + "." +
                                    std::to_string(data[at + 2]) + "." + std::to_string(data[at + 3]);
        (void)database.location(address);
    }
    for (std::uint64_t offset = 0; offset < 64; ++offset) (void)database.decodeData(offset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t mode = data[0];
    try {
        if (mode & 0x80) {
            GeoDatabase database(GeoDatabase::Bytes(data + 1, data + size));
            exercise(database, data + 1, size - 1);
            return 0;
        }
        const int recordSize = (mode & 3) == 0 ? 24 : (mode & 3) == 1 ? 28 : 32;
        const int ipVersion = mode & 4 ? 6 : 4;
        const std::size_t nodeBytes = static_cast<std::size_t>(recordSize / 4);
        const std::size_t body = size - 3;
        // The node count from two bytes, at most what the body holds.
        const std::size_t nodes = std::min<std::size_t>(1 + (data[1] << 8 | data[2]), body / nodeBytes);
        if (nodes == 0) return 0;
        GeoDatabase::Bytes image(data + 3, data + size);
        const auto marker = tavrick::test::MmdbWriter::marker();
        image.insert(image.end(), marker.begin(), marker.end());
        tavrick::test::MmdbData metadata;
        metadata.map(4);
        metadata.string("node_count");
        metadata.uint32(nodes);
        metadata.string("record_size");
        metadata.uint16(static_cast<std::uint64_t>(recordSize));
        metadata.string("ip_version");
        metadata.uint16(static_cast<std::uint64_t>(ipVersion));
        metadata.string("database_type");
        metadata.string("Fuzz-City");
        image.insert(image.end(), metadata.bytes.begin(), metadata.bytes.end());
        GeoDatabase database(std::move(image));
        exercise(database, data + 3, size - 3);
    } catch (const GeoDatabase::OpenError&) {
    }
    return 0;
}
