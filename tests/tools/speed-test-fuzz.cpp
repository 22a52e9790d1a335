// libFuzzer target for the speed test tools' output: the first byte chooses
// the network-quality tool's form or the stand-in's, the rest is the text.
// Any output must parse to a result or to nothing, without a crash.

#include "NetworkDiagnostics/SpeedTest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tavrick::SpeedTest;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const tavrick::Date date = tavrick::Date::fromUnix(1741305600);
    if (data[0] & 1)
        (void)SpeedTest::parseSpeedtestCli(text, date);
    else
        (void)SpeedTest::parse(text, date);
    return 0;
}
