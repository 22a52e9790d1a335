#pragma once

#include "Readings/Power/WakeCause.h"
#include "Support/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// A process's request to wake the machine at a given time.
struct WakeRequest {
    std::string process;
    // The kind of wake asked for, as logged; empty when not given.
    std::string type;
    std::optional<std::string> info;
    std::optional<Date> date;

    bool operator==(const WakeRequest&) const = default;
};

// A sleep, a dark wake (the machine woke on its own and slept again without
// coming back to its user) or a full wake, as the power log records it.
struct PowerEvent {
    enum class Kind { sleep, darkWake, wake };

    Date date;
    Kind kind = Kind::sleep;
    // The reason as the log gives it; may be empty.
    std::string reason;
    // Battery charge in percent.
    std::optional<std::int64_t> charge;
    // True when the power source was not the adapter.
    std::optional<bool> onBattery;
    // For wakes: the wake request that matched.
    std::optional<WakeRequest> requested;

    // What woke the machine; meaningful for wakes and dark wakes.
    WakeCause cause() const;

    bool operator==(const PowerEvent&) const = default;
};

// "sleep", "darkWake", "wake".
std::string rawValue(PowerEvent::Kind kind);
std::optional<PowerEvent::Kind> powerEventKind(std::string_view raw);

} // namespace tavrick
