// libFuzzer target for the public address service's answer: any body must
// parse to an address or to nothing, without a crash.

#include "NetworkDiagnostics/PublicAddress.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tavrick::PublicAddress::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
