// libFuzzer target for the block file reader and its section bodies (clang:
// -fsanitize=fuzzer,address). Any input must decode or fail with
// HistoryBlock::Failure; the section readers, fed the bytes directly (past
// the CRC that guards them in a file), must decode or fail with
// ByteReader::Error.

#include "History/Format/ByteReader.h"
#include "History/Format/HistoryBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {
const std::set<tavrick::HistoryBlock::Section> everySection(tavrick::HistoryBlock::allSections.begin(),
                                                            tavrick::HistoryBlock::allSections.end());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace Block = tavrick::HistoryBlock;
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        Block::decode(bytes, everySection);
    } catch (const Block::Failure&) {
    }
    // Read as a given day's block, as the archive reads it.
    try {
        const auto contents = Block::decode(bytes, everySection, tavrick::Date::fromUnix(1741305600));
        if (contents.day && contents.day->start != tavrick::Date::fromUnix(1741305600)) std::abort();
    } catch (const Block::Failure&) {
    }

    if (size == 0) return 0;
    const tavrick::Date start = tavrick::Date::fromUnix(1741305600);
    tavrick::ByteReader reader(bytes.subspan(1));
    try {
        const std::vector<std::string> names = Block::readStrings(reader);
        switch (data[0] % 5) {
        case 0:
            Block::decodeHours(reader, names, start);
            break;
        case 1: {
            tavrick::HistoryDay day(start);
            Block::decodeMinutes(reader, names, day);
            break;
        }
        case 2:
            Block::decodeEvents(reader, names, start);
            break;
        case 3:
            Block::decodeFlowMap(reader, names, 1440);
            break;
        case 4:
            Block::decodeFlowMap(reader, names, 24);
            break;
        }
    } catch (const tavrick::ByteReader::Error&) {
    }
    return 0;
}
