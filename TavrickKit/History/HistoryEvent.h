#pragma once

#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrick {

// One entry of the timeline kept beside the per-minute numbers.
struct HistoryEvent {
    // What happened. The raw value (the case's position plus one) is the byte
    // the history files store.
    enum class Kind : std::uint8_t {
        appLaunched = 1,
        appQuit,
        processStarted,
        processEnded,
        slept,
        darkWake,
        alert,
        adapterConnected,
        adapterDisconnected,
        thermal,
        networkChanged,
        wifiChanged,
        publicAddressChanged,
        speedTest,
        internetLost,
        internetBack,
        tavrickStarted,
        tavrickQuit,
    };
    static constexpr int kindCount = 18;
    static const std::array<Kind, kindCount> allKinds;

    // The kind of a stored byte: 1...18, nothing for any other.
    static std::optional<Kind> kindFromRaw(std::uint8_t raw);
    static std::uint8_t rawValue(Kind kind) { return static_cast<std::uint8_t>(kind); }

    Date date;
    Kind kind = Kind::appLaunched;
    // The main thing it is about: an app or process name, a network, a cause.
    std::optional<std::string> subject;
    // A second text: a path, a reason.
    std::optional<std::string> detail;
    std::optional<double> value;
    std::optional<double> extra;
    // How many like events it stands for.
    std::optional<std::int64_t> count;
    std::optional<std::int32_t> pid;

    HistoryEvent() = default;
    HistoryEvent(Date date, Kind kind, std::optional<std::string> subject = std::nullopt,
                 std::optional<std::string> detail = std::nullopt, std::optional<double> value = std::nullopt,
                 std::optional<double> extra = std::nullopt, std::optional<std::int64_t> count = std::nullopt,
                 std::optional<std::int32_t> pid = std::nullopt)
        : date(date), kind(kind), subject(std::move(subject)), detail(std::move(detail)), value(value), extra(extra),
          count(count), pid(pid) {}

    // False only for process starts and ends: lists a person reads skip them.
    bool isNotable() const { return kind != Kind::processStarted && kind != Kind::processEnded; }

    // "<Unix seconds>|<kind raw>|<subject>|<pid>", the list identity. Events
    // that differ only in detail, value, extra or count share it.
    std::string id() const;

    // Every field equal; numbers by numeric equality, so an event whose
    // value is not a number equals nothing, itself included.
    bool operator==(const HistoryEvent& other) const;
    std::size_t hash() const;

    // {"date", "kind", then "subject", "detail", "value", "extra", "count",
    // "pid" when present}; "date" and "kind" required.
    Json toJson() const;
    static HistoryEvent fromJson(const Json& json);
};

} // namespace tavrick

template <>
struct std::hash<tavrick::HistoryEvent> {
    std::size_t operator()(const tavrick::HistoryEvent& event) const noexcept { return event.hash(); }
};
