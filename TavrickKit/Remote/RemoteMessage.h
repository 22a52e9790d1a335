#pragma once

// Everything a sharing machine tells a watcher is one RemoteMessage. Its JSON
// is an object with exactly one key naming the case:
//   {"hello": {"_0": hello}}
//   {"day": {"_0": Base64 of the day's history payload}}
//   {"reading": {"_0": reading}}
//   {"culprits": {"_0": minute culprits, "paths": {app name: path}}}
//   {"history": {"id": n, "slice": slice?}}

#include "History/Culprits/MinuteCulprits.h"
#include "History/HistorySlice.h"
#include "History/HistoryStore.h"
#include "Readings/SystemReading.h"
#include "Remote/RemoteHello.h"
#include "Support/Bytes.h"
#include "Support/JsonFwd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrick {

struct RemoteMessage {
    enum class Case { hello, day, reading, culprits, history };

    // The JSON of a history payload with the sender's recent history.
    struct Day {
        Bytes data;
        // What a watcher made of the bytes: its client decodes a day as it
        // arrives (RemoteWire::received) and hands on this, without the
        // bytes. Not part of the message's JSON.
        std::shared_ptr<const HistoryStore::Content> content;
    };
    struct Reading {
        SystemReading reading;
    };
    struct Culprits {
        MinuteCulprits culprits;
        // App name to its path, for the apps named in the culprits.
        std::map<std::string, std::string> paths;
    };
    // The answer to the history request with this id; no slice when the
    // request was refused.
    struct History {
        std::int64_t id = 0;
        std::optional<HistorySlice> slice;
    };

    std::variant<RemoteHello, Day, Reading, Culprits, History> payload;

    static RemoteMessage hello(RemoteHello hello);
    static RemoteMessage day(Bytes data);
    static RemoteMessage reading(SystemReading reading);
    static RemoteMessage culprits(MinuteCulprits culprits, std::map<std::string, std::string> paths);
    static RemoteMessage history(std::int64_t id, std::optional<HistorySlice> slice);

    Case messageCase() const { return static_cast<Case>(payload.index()); }
    // "hello", "day", "reading", "culprits", "history".
    static std::string_view caseName(Case messageCase);

    template <typename T>
    const T* as() const { return std::get_if<T>(&payload); }

    // EncodingError when a number in it is not finite.
    Json toJson() const;
    // DecodingError with "Invalid number of keys found, expected one." when
    // not exactly one key names a case; keys that name none are ignored.
    static RemoteMessage fromJson(const Json& json);
};

} // namespace tavrick
