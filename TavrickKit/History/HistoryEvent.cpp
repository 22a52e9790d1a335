/*
 * Gives timeline events their list identity, equality, hash and JSON form. Equality and hash cover
 * the same eight fields, so events can go into hashed sets, while the text identity uses just four
 * of them. Kinds are written as their raw number, and decoding checks that number before it
 * becomes a Kind.
 */
#include "History/HistoryEvent.h"
#include "Support/Json.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace tavrick {

const std::array<HistoryEvent::Kind, HistoryEvent::kindCount> HistoryEvent::allKinds = [] {
    std::array<Kind, kindCount> kinds{};
    // Relies on the raw values running from 1 to kindCount without a gap; a new kind needs
    // kindCount raised with it, or kindFromRaw refuses its byte.
    for (int i = 0; i < kindCount; ++i) kinds[static_cast<std::size_t>(i)] = static_cast<Kind>(i + 1);
    return kinds;
}();

std::optional<HistoryEvent::Kind> HistoryEvent::kindFromRaw(std::uint8_t raw) {
    if (raw < 1 || raw > kindCount) return std::nullopt;
    return static_cast<Kind>(raw);
}

namespace {

// The shortest decimal text that reads back as the same double; a whole
// number keeps ".0", very large and very small magnitudes use an exponent.
std::string shortestDecimal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Fixed text within these limits fits the buffer easily; 1e15 prints as 1000000000000000.0,
    // 1e16 as 1e+16.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                        : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

bool sameNumber(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Both absent counts as equal; absent against 0 does not, since the test above tells them
    // apart.
    return !a || *a == *b;
}

} // namespace

std::string HistoryEvent::id() const {
    // A missing subject reads as empty and a missing pid as 0: a launch of App at Unix second 5
    // gives 5.0|1|App|0.
    return shortestDecimal(date.unixSeconds()) + "|" + std::to_string(rawValue(kind)) + "|" + subject.value_or("") +
           "|" + std::to_string(pid.value_or(0));
}

bool HistoryEvent::operator==(const HistoryEvent& other) const {
    return date.sinceReferenceDate == other.date.sinceReferenceDate && kind == other.kind &&
           subject == other.subject && detail == other.detail && sameNumber(value, other.value) &&
           sameNumber(extra, other.extra) && count == other.count && pid == other.pid;
}

// Must agree with operator==: a field hashed here but ignored there would give equal events
// different hashes, and sortedUniqueEvents would then keep repeats.
std::size_t HistoryEvent::hash() const {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    // Doubles hash by their value: 0 and -0 are equal, so both hash as 0.
    auto number = [](double v) { return v == 0 ? std::size_t{0} : std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(v)); };
    mix(number(date.sinceReferenceDate));
    mix(rawValue(kind));
    // Presence is mixed in before the content, so a missing text and an empty one hash by
    // different steps, just as operator== tells them apart.
    mix(subject ? 1 : 0);
    if (subject) mix(std::hash<std::string>{}(*subject));
    mix(detail ? 1 : 0);
    if (detail) mix(std::hash<std::string>{}(*detail));
    mix(value ? 1 : 0);
    if (value) mix(number(*value));
    mix(extra ? 1 : 0);
    if (extra) mix(number(*extra));
    mix(count ? 1 : 0);
    if (count) mix(std::hash<std::int64_t>{}(*count));
    mix(pid ? 1 : 0);
    if (pid) mix(std::hash<std::int32_t>{}(*pid));
    return h;
}

Json HistoryEvent::toJson() const {
    Json object = Json::object();
    json::set(object, "date", date);
    object["kind"] = rawValue(kind);
    json::setOptional(object, "subject", subject);
    json::setOptional(object, "detail", detail);
    json::setOptional(object, "value", value);
    json::setOptional(object, "extra", extra);
    json::setOptional(object, "count", count);
    json::setOptional(object, "pid", pid);
    return object;
}

HistoryEvent HistoryEvent::fromJson(const Json& json) {
    HistoryEvent event;
    event.date = json::required<Date>(json, "date");
    auto raw = json::required<std::uint8_t>(json, "kind");
    auto kind = kindFromRaw(raw);
    // A byte such as 0 or 19 stops the decoding here, so no decoded event carries a Kind outside
    // the enum.
    if (!kind)
        throw DecodingError("Cannot initialize Kind from invalid UInt8 value " + std::to_string(raw) + " (at \"kind\")");
    event.kind = *kind;
    event.subject = json::optional<std::string>(json, "subject");
    event.detail = json::optional<std::string>(json, "detail");
    event.value = json::optional<double>(json, "value");
    event.extra = json::optional<double>(json, "extra");
    event.count = json::optional<std::int64_t>(json, "count");
    event.pid = json::optional<std::int32_t>(json, "pid");
    return event;
}

} // namespace tavrick
