#pragma once

#include "Readings/MacFacts.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// Who a sharing machine is: the first message a new watcher receives.
struct RemoteHello {
    // The sharing machine's computer name.
    std::string name;
    MacFacts facts;
    // The sharing application's version text.
    std::string version;
    // The protocol version the sender speaks.
    std::int64_t wire = 0;
    // The optional abilities the sender offers ("history", "demand").
    std::optional<std::vector<std::string>> features;

    // The sender answers history requests.
    bool answersHistory() const;
    // The sender takes demands.
    bool takesDemands() const;

    // {"name", "facts", "version", "wire", "features"?}
    Json toJson() const;
    static RemoteHello fromJson(const Json& json);
    bool operator==(const RemoteHello&) const = default;
};

} // namespace tavrick
