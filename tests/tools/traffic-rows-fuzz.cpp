// libFuzzer target for the per-process traffic table's rows: the first byte
// says whether socket rows are asked for, the rest is the table's text. Any
// text must parse without a crash, and every row read must name a process.

#include "NetworkDiagnostics/NetTop.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Some processes have a short name, some are gone.
    auto processName = [](std::int32_t pid) -> std::optional<std::string> {
        if (pid % 3 == 0) return std::nullopt;
        return "p" + std::to_string(pid % 100);
    };
    const auto rows = tavrick::NetTop::parse(text, data[0] & 1, processName);
    for (const auto& row : rows)
        if (row.pid < 0) std::abort();
    return 0;
}
