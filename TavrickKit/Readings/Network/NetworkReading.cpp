/*
 * Converts network readings to JSON and back, and derives totals from them. Each enum has one
 * table of values and texts that serves both directions: writing falls back to "other", while
 * reading an unlisted text throws. A whole reading nests its interfaces and its Wi-Fi link, and
 * both directions use the same keys. The primary interface and the physical totals are worked out
 * from the interface list at each call and are not written to the JSON.
 */
#include "Readings/Network/NetworkReading.h"
#include "Support/Json.h"

namespace tavrick {

namespace {
// A new enumerator needs a row here, or it is written as "other" and reads back as a different
// value.
constexpr std::pair<InterfaceKind, const char*> kindValues[] = {
    {InterfaceKind::physical, "physical"},
    {InterfaceKind::virtual_, "virtual"},
    {InterfaceKind::tunnel, "tunnel"},
    {InterfaceKind::other, "other"},
};
constexpr std::pair<InterfaceMedium, const char*> mediumValues[] = {
    {InterfaceMedium::wifi, "wifi"},
    {InterfaceMedium::ethernet, "ethernet"},
    {InterfaceMedium::bridge, "bridge"},
    {InterfaceMedium::other, "other"},
};

// Matches the text exactly, case included: "wifi" gives the Wi-Fi medium, while "WiFi" throws.
// `typeName` serves only the error message.
template <typename E, std::size_t N>
E decodeRawText(const Json& json, const std::pair<E, const char*> (&table)[N], const char* typeName) {
    std::string raw = json::decode<std::string>(json);
    for (const auto& [value, text] : table)
        if (raw == text) return value;
    throw DecodingError(std::string("Cannot initialize ") + typeName + " from invalid String value " + raw);
}
} // namespace

std::string rawValue(InterfaceKind kind) {
    for (const auto& [value, text] : kindValues)
        if (value == kind) return text;
    return "other";
}

std::string rawValue(InterfaceMedium medium) {
    for (const auto& [value, text] : mediumValues)
        if (value == medium) return text;
    return "other";
}

Json JsonCoding<InterfaceKind>::encode(InterfaceKind kind) {
    // The text is written, not the enumerator's number, so reordering the enum leaves existing
    // JSON readable, while changing a text in the table does not.
    return Json(rawValue(kind));
}

InterfaceKind JsonCoding<InterfaceKind>::decode(const Json& json) {
    return decodeRawText(json, kindValues, "InterfaceKind");
}

Json JsonCoding<InterfaceMedium>::encode(InterfaceMedium medium) {
    return Json(rawValue(medium));
}

InterfaceMedium JsonCoding<InterfaceMedium>::decode(const Json& json) {
    return decodeRawText(json, mediumValues, "InterfaceMedium");
}

// The keys and the split between plain and optional fields must stay in step with `fromJson`,
// which reads the same names.
Json InterfaceReading::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::setOptional(j, "displayName", displayName);
    json::set(j, "kind", kind);
    json::setOptional(j, "medium", medium);
    json::set(j, "isLinked", isLinked);
    json::set(j, "isPrimary", isPrimary);
    json::set(j, "receivedPerSecond", receivedPerSecond);
    json::set(j, "sentPerSecond", sentPerSecond);
    json::set(j, "packetsInPerSecond", packetsInPerSecond);
    json::set(j, "packetsOutPerSecond", packetsOutPerSecond);
    json::set(j, "errorsPerSecond", errorsPerSecond);
    json::set(j, "received", received);
    json::set(j, "sent", sent);
    json::setOptional(j, "linkSpeed", linkSpeed);
    json::set(j, "addresses", addresses);
    return j;
}

// Fields that may be missing from a reading go through `json::optional`; the others are asked for
// with `json::required`.
InterfaceReading InterfaceReading::fromJson(const Json& j) {
    InterfaceReading r;
    r.id = json::required<std::string>(j, "id");
    r.displayName = json::optional<std::string>(j, "displayName");
    r.kind = json::required<InterfaceKind>(j, "kind");
    r.medium = json::optional<InterfaceMedium>(j, "medium");
    r.isLinked = json::required<bool>(j, "isLinked");
    r.isPrimary = json::required<bool>(j, "isPrimary");
    r.receivedPerSecond = json::required<double>(j, "receivedPerSecond");
    r.sentPerSecond = json::required<double>(j, "sentPerSecond");
    r.packetsInPerSecond = json::required<double>(j, "packetsInPerSecond");
    r.packetsOutPerSecond = json::required<double>(j, "packetsOutPerSecond");
    r.errorsPerSecond = json::required<double>(j, "errorsPerSecond");
    // The running totals are read as 64-bit integers, so large byte counts keep every digit,
    // unlike the rates, which are doubles.
    r.received = json::required<std::uint64_t>(j, "received");
    r.sent = json::required<std::uint64_t>(j, "sent");
    r.linkSpeed = json::optional<std::uint64_t>(j, "linkSpeed");
    r.addresses = json::required<std::vector<std::string>>(j, "addresses");
    return r;
}

Json WiFiReading::toJson() const {
    Json j = Json::object();
    json::set(j, "interface", interface);
    json::setOptional(j, "ssid", ssid);
    json::setOptional(j, "rssi", rssi);
    json::setOptional(j, "noise", noise);
    json::setOptional(j, "transmitRate", transmitRate);
    json::setOptional(j, "channel", channel);
    json::setOptional(j, "band", band);
    json::setOptional(j, "phyMode", phyMode);
    return j;
}

WiFiReading WiFiReading::fromJson(const Json& j) {
    WiFiReading w;
    w.interface = json::required<std::string>(j, "interface");
    w.ssid = json::optional<std::string>(j, "ssid");
    // Signal and noise levels are usually negative, hence the signed type.
    w.rssi = json::optional<std::int64_t>(j, "rssi");
    w.noise = json::optional<std::int64_t>(j, "noise");
    w.transmitRate = json::optional<double>(j, "transmitRate");
    w.channel = json::optional<std::int64_t>(j, "channel");
    w.band = json::optional<std::string>(j, "band");
    w.phyMode = json::optional<std::string>(j, "phyMode");
    return w;
}

// Returns the first interface marked primary, or null when none is. The pointer refers into
// `interfaces`, so it holds only while this reading lives and its list is not changed.
const InterfaceReading* NetworkReading::primary() const {
    for (const auto& interface : interfaces)
        if (interface.isPrimary) return &interface;
    return nullptr;
}

// Counts physical interfaces only, because traffic through a tunnel or bridge usually crosses a
// physical interface too and would be added twice. With 100 on a physical interface and 90 on a
// tunnel, the total is 100. An empty list gives 0.
double NetworkReading::receivedPerSecond() const {
    double total = 0;
    for (const auto& interface : interfaces)
        if (interface.kind == InterfaceKind::physical) total += interface.receivedPerSecond;
    return total;
}

// Follows the same physical-only rule as `receivedPerSecond`, so the two totals cover the same
// interfaces.
double NetworkReading::sentPerSecond() const {
    double total = 0;
    for (const auto& interface : interfaces)
        if (interface.kind == InterfaceKind::physical) total += interface.sentPerSecond;
    return total;
}

Json NetworkReading::toJson() const {
    Json j = Json::object();
    json::set(j, "interfaces", interfaces);
    json::setOptional(j, "wifi", wifi);
    return j;
}

// The interface list is required, even if it is empty, while the Wi-Fi part may be absent.
NetworkReading NetworkReading::fromJson(const Json& j) {
    NetworkReading n;
    n.interfaces = json::required<std::vector<InterfaceReading>>(j, "interfaces");
    n.wifi = json::optional<WiFiReading>(j, "wifi");
    return n;
}

} // namespace tavrick
