#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// What woke the machine.
struct WakeCause {
    enum class Kind { scheduled, person, network, usb, powerAdapter, unknown };

    Kind kind = Kind::unknown;
    // For `scheduled`: the process that asked for the wake, when known.
    std::optional<std::string> process;

    static WakeCause scheduled(std::optional<std::string> process = std::nullopt) {
        return {Kind::scheduled, std::move(process)};
    }
    static WakeCause person() { return {Kind::person, std::nullopt}; }
    static WakeCause network() { return {Kind::network, std::nullopt}; }
    static WakeCause usb() { return {Kind::usb, std::nullopt}; }
    static WakeCause powerAdapter() { return {Kind::powerAdapter, std::nullopt}; }
    static WakeCause unknown() { return {Kind::unknown, std::nullopt}; }

    // The stable text the history keeps: "scheduled", "scheduled:<process>",
    // "person", "network", "usb", "adapter", "unknown".
    std::string key() const;
    // The cause of a key; any text that is not one gives `unknown`.
    static WakeCause fromKey(std::string_view key);

    bool operator==(const WakeCause& other) const {
        return kind == other.kind && (kind != Kind::scheduled || process == other.process);
    }
};

} // namespace tavrick

template <>
struct std::hash<tavrick::WakeCause> {
    std::size_t operator()(const tavrick::WakeCause& cause) const noexcept {
        std::size_t h = std::hash<int>()(static_cast<int>(cause.kind));
        if (cause.kind == tavrick::WakeCause::Kind::scheduled && cause.process)
            h ^= std::hash<std::string>()(*cause.process) * 31 + 1;
        return h;
    }
};
