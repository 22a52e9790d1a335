// libFuzzer target for the JSON documents other than the reading that come
// from outside the process: the widget snapshot file, the legacy history
// file and the history a watched machine sends, history slices, and the
// helper's fan requests and answers. The first byte chooses the document,
// the rest is its text. Any input must decode or fail with DecodingError;
// a document that decodes must encode and decode again. Mode 0 checks the
// parser itself: text that parses must write and parse back to the same.

#include "Fans/FanBoostRequest.h"
#include "Fans/FanBoostStatus.h"
#include "Fans/FanCurve.h"
#include "Fans/FanState.h"
#include "History/HistorySlice.h"
#include "History/HistoryStore.h"
#include "History/WidgetSnapshot.h"
#include "Readings/MacFacts.h"
#include "Support/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

using namespace tavrick;

// Decodes a record, then checks that what it encodes decodes again.
template <typename T>
void roundTrip(std::string_view text, json::ParseLimits limits) {
    std::optional<T> value;
    try {
        value.emplace(json::decode<T>(json::parse(text, limits)));
    } catch (const DecodingError&) {
        return;
    }
    try {
        (void)json::decode<T>(json::parse(json::write(json::encode(*value))));
    } catch (const std::exception&) {
        std::abort();
    }
}

void parser(std::string_view text) {
    Json value;
    try {
        value = json::parse(text, json::ParseLimits{1u << 20, 16});
    } catch (const DecodingError&) {
        return;
    }
    const Json again = json::parse(json::write(value), json::ParseLimits{4u << 20, 16});
    if (again != value) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 10) {
    case 0:
        parser(text);
        break;
    case 1:
        roundTrip<WidgetSnapshot>(text, json::ParseLimits{1u << 20, 16});
        break;
    case 2:
        if (auto content = HistoryStore::decode(text, 1u << 20)) (void)content->minutes.size();
        break;
    case 3:
        roundTrip<HistorySlice>(text, json::ParseLimits{4u << 20, 64});
        break;
    case 4:
        roundTrip<FanBoostRequest>(text, json::ParseLimits{65536, 4});
        break;
    case 5:
        roundTrip<FanCurve>(text, json::ParseLimits{65536, 8});
        break;
    case 6:
        roundTrip<FanBoostStatus>(text, json::ParseLimits{65536, 8});
        break;
    case 7:
        roundTrip<FanState>(text, json::ParseLimits{65536, 8});
        break;
    case 8:
        roundTrip<MacFacts>(text, json::ParseLimits{65536, 16});
        break;
    case 9:
        roundTrip<std::map<std::string, std::vector<std::optional<double>>>>(text, json::ParseLimits{65536, 16});
        break;
    }
    return 0;
}
