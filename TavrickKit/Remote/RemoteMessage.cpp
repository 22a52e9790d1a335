/*
 * Builds the five kinds of message and turns them into JSON and back. Each factory wraps its
 * argument in the matching alternative of the payload variant, and the position of that
 * alternative is the message's case. Encoding visits the variant and puts the result under the
 * case's name; decoding reads that name and goes back through the same factories, so the keys
 * written and read here have to stay in step.
 */
#include "Remote/RemoteMessage.h"
#include "Support/Json.h"

namespace tavrick {

RemoteMessage RemoteMessage::hello(RemoteHello hello) { return RemoteMessage{std::move(hello)}; }
RemoteMessage RemoteMessage::day(Bytes data) { return RemoteMessage{Day{std::move(data), nullptr}}; }
RemoteMessage RemoteMessage::reading(SystemReading reading) { return RemoteMessage{Reading{std::move(reading)}}; }
RemoteMessage RemoteMessage::culprits(MinuteCulprits culprits, std::map<std::string, std::string> paths) {
    return RemoteMessage{Culprits{std::move(culprits), std::move(paths)}};
}
RemoteMessage RemoteMessage::history(std::int64_t id, std::optional<HistorySlice> slice) {
    return RemoteMessage{History{id, std::move(slice)}};
}

std::string_view RemoteMessage::caseName(Case messageCase) {
    switch (messageCase) {
    case Case::hello: return "hello";
    case Case::day: return "day";
    case Case::reading: return "reading";
    case Case::culprits: return "culprits";
    case Case::history: return "history";
    }
    // Reached only when the value is none of the enumerators.
    return "hello";
}

Json RemoteMessage::toJson() const {
    Json body = Json::object();
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, RemoteHello>) {
                json::set(body, "_0", value);
            } else if constexpr (std::is_same_v<T, Day>) {
                // Just the bytes are written, so a day that holds decoded content and no bytes
                // would encode as empty data.
                json::set(body, "_0", value.data);
            } else if constexpr (std::is_same_v<T, Reading>) {
                json::set(body, "_0", value.reading);
            } else if constexpr (std::is_same_v<T, Culprits>) {
                json::set(body, "_0", value.culprits);
                json::set(body, "paths", value.paths);
            } else {
                json::set(body, "id", value.id);
                json::setOptional(body, "slice", value.slice);
            }
        },
        payload);
    return json::oneCase(caseName(messageCase()), std::move(body));
}

RemoteMessage RemoteMessage::fromJson(const Json& json) {
    // These names must match caseName, or a message written here could not be read back.
    auto [name, body] = json::decodeCase(json, {"hello", "day", "reading", "culprits", "history"});
    if (name == "hello") return hello(json::required<RemoteHello>(*body, "_0"));
    if (name == "day") return day(json::required<Bytes>(*body, "_0"));
    if (name == "reading") return reading(json::required<SystemReading>(*body, "_0"));
    if (name == "culprits")
        return culprits(json::required<MinuteCulprits>(*body, "_0"),
                        json::required<std::map<std::string, std::string>>(*body, "paths"));
    // No name test is left: whatever passed the ones above is read as history.
    return history(json::required<std::int64_t>(*body, "id"), json::optional<HistorySlice>(*body, "slice"));
}

} // namespace tavrick
