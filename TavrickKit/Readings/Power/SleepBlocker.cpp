/*
 * Converts a sleep blocker to and from JSON, with its kind stored as a number. Only the path and
 * the start time may be missing when reading; the other keys are required.
 */
#include "Readings/Power/SleepBlocker.h"
#include "Support/Json.h"

namespace tavrick {

// These numbers must match the enum's own values, because `toJson` writes the kind with a plain
// cast. System is written as 2 and read back through here; a 3 gives nothing, and `fromJson` turns
// that into a decoding error instead of an invalid enum value.
std::optional<SleepBlocker::Kind> sleepBlockerKind(std::int64_t raw) {
    switch (raw) {
    case 0: return SleepBlocker::Kind::display;
    case 1: return SleepBlocker::Kind::idle;
    case 2: return SleepBlocker::Kind::system;
    default: return std::nullopt;
    }
}

Json SleepBlocker::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::set(j, "pid", pid);
    json::set(j, "process", process);
    json::set(j, "app", app);
    json::setOptional(j, "path", path);
    json::set(j, "kind", static_cast<std::int64_t>(kind));
    json::set(j, "name", name);
    json::setOptional(j, "since", since);
    return j;
}

SleepBlocker SleepBlocker::fromJson(const Json& j) {
    SleepBlocker b;
    b.id = json::required<std::string>(j, "id");
    b.pid = json::required<std::int32_t>(j, "pid");
    b.process = json::required<std::string>(j, "process");
    b.app = json::required<std::string>(j, "app");
    b.path = json::optional<std::string>(j, "path");
    const auto raw = json::required<std::int64_t>(j, "kind");
    auto kind = sleepBlockerKind(raw);
    if (!kind) throw DecodingError("Cannot initialize Kind from invalid Int value " + std::to_string(raw) + " (at \"kind\")");
    b.kind = *kind;
    b.name = json::required<std::string>(j, "name");
    b.since = json::optional<Date>(j, "since");
    return b;
}

} // namespace tavrick
