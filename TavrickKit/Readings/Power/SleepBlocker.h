#pragma once

#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrick {

// Something that keeps the machine, or its display, from sleeping: which
// process holds it, on behalf of which app, what it prevents, since when.
struct SleepBlocker {
    // What it prevents, in order of weight.
    enum class Kind { display = 0, idle = 1, system = 2 };

    // The holder's pid, a full stop and the blocker's number.
    std::string id;
    std::int32_t pid = 0;
    std::string process;
    // The app it is charged to.
    std::string app;
    // The app bundle of the owner's executable, else that executable.
    std::optional<std::string> path;
    Kind kind = Kind::system;
    // Why, as the holder put it; empty when it gave no reason.
    std::string name;
    std::optional<Date> since;

    Json toJson() const;
    static SleepBlocker fromJson(const Json& json);
    bool operator==(const SleepBlocker&) const = default;
};

// The kind of a raw value; nothing outside 0...2.
std::optional<SleepBlocker::Kind> sleepBlockerKind(std::int64_t raw);

} // namespace tavrick
