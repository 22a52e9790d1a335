// libFuzzer target for a reading as a watched machine sends it: JSON text
// within the link's limits, decoded into a SystemReading. Any input must
// decode or fail with DecodingError; a reading that decodes must encode and
// decode again.

#include "Readings/SystemReading.h"
#include "Support/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrick;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SystemReading reading;
    try {
        reading = json::decode<SystemReading>(json::parse(text, json::ParseLimits{16u << 20, 64}));
    } catch (const DecodingError&) {
        return 0;
    }
    try {
        (void)json::decode<SystemReading>(json::parse(json::write(json::encode(reading))));
    } catch (const std::exception&) {
        std::abort();
    }
    return 0;
}
