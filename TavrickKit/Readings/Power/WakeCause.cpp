/*
 * Converts a wake cause to the text key kept in the history and back, so the spellings in key()
 * and fromKey() must change together.
 */
#include "Readings/Power/WakeCause.h"

namespace tavrick {

std::string WakeCause::key() const {
    switch (kind) {
    case Kind::scheduled: return process ? "scheduled:" + *process : "scheduled";
    case Kind::person: return "person";
    case Kind::network: return "network";
    case Kind::usb: return "usb";
    case Kind::powerAdapter: return "adapter";
    case Kind::unknown: break;
    }
    return "unknown";
}

WakeCause WakeCause::fromKey(std::string_view key) {
    if (key == "person") return person();
    if (key == "network") return network();
    if (key == "usb") return usb();
    if (key == "adapter") return powerAdapter();
    if (key == "scheduled") return scheduled();
    constexpr std::string_view prefix = "scheduled:";
    // Only the first colon separates: "scheduled:a:b" gives the process "a:b".
    if (key.substr(0, prefix.size()) == prefix) return scheduled(std::string(key.substr(prefix.size())));
    return unknown();
}

} // namespace tavrick
