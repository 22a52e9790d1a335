// libFuzzer target for the head file reader (clang: -fsanitize=fuzzer,address).
// Any input must read back or be refused without a crash, and a file that
// reads must read the same after its torn tail is cut at `validLength`.

#include "History/Format/HistoryHead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer's bytes follow a valid header, so that records get tried.
    std::vector<std::uint8_t> file = tavrick::HistoryHead::header(tavrick::Date::fromUnix(1741305600));
    file.insert(file.end(), data, data + size);

    const auto read = tavrick::HistoryHead::read(file);
    if (!read || read->validLength > file.size()) std::abort();

    file.resize(read->validLength);
    const auto again = tavrick::HistoryHead::read(file);
    if (!again || again->validLength != read->validLength || again->day.values != read->day.values ||
        again->day.connections != read->day.connections || again->tables != read->tables)
        std::abort();

    // The raw bytes as a whole file too (header checks).
    tavrick::HistoryHead::read(std::span<const std::uint8_t>(data, size));
    return 0;
}
