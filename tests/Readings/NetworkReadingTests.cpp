#include "Readings/Network/NetworkReading.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

WiFiReading wifiNamed(std::string interface) {
    WiFiReading w;
    w.interface = std::move(interface);
    return w;
}

InterfaceReading interface(std::string id, InterfaceKind kind, double in, double out, bool primary = false) {
    InterfaceReading r;
    r.id = std::move(id);
    r.kind = kind;
    r.receivedPerSecond = in;
    r.sentPerSecond = out;
    r.isPrimary = primary;
    return r;
}

TEST(NetworkReading, TotalsCountPhysicalInterfacesOnly) {
    NetworkReading reading;
    reading.interfaces = {interface("wg0", InterfaceKind::tunnel, 80, 8, true),
                          interface("eth0", InterfaceKind::physical, 100, 10),
                          interface("docker0", InterfaceKind::virtual_, 1000, 1000),
                          interface("wlan0", InterfaceKind::physical, 0.5, 0.25)};
    EXPECT_EQ(reading.receivedPerSecond(), 100.5);
    EXPECT_EQ(reading.sentPerSecond(), 10.25);
    ASSERT_NE(reading.primary(), nullptr);
    EXPECT_EQ(reading.primary()->id, "wg0");
    EXPECT_EQ(NetworkReading{}.receivedPerSecond(), 0);
    EXPECT_EQ(NetworkReading{}.primary(), nullptr);
}

TEST(NetworkReading, EncodesInDeclarationOrderAndLeavesOutAbsentFields) {
    InterfaceReading r = interface("eth0", InterfaceKind::physical, 1.5, 2);
    r.received = 18446744073709551615ull;
    r.sent = 7;
    EXPECT_EQ(json::write(r.toJson()),
              R"({"id":"eth0","kind":"physical","isLinked":false,"isPrimary":false,"receivedPerSecond":1.5,)"
              R"("sentPerSecond":2,"packetsInPerSecond":0,"packetsOutPerSecond":0,"errorsPerSecond":0,)"
              R"("received":18446744073709551615,"sent":7,"addresses":[]})");

    r.displayName = "Virtio network device";
    r.medium = InterfaceMedium::ethernet;
    r.linkSpeed = 1'000'000'000;
    r.addresses = {"192.0.2.2", "fd00::2"};
    EXPECT_EQ(InterfaceReading::fromJson(r.toJson()), r);

    NetworkReading n;
    n.interfaces = {r};
    EXPECT_EQ(json::write(NetworkReading{}.toJson()), R"({"interfaces":[]})");
    n.wifi = WiFiReading{"wlan0", "Home", -61, -92, 866.7, 36, "5 GHz", "Wi-Fi 5"};
    EXPECT_EQ(NetworkReading::fromJson(n.toJson()), n);
    EXPECT_EQ(json::write(wifiNamed("wlan0").toJson()), R"({"interface":"wlan0"})");
}

TEST(NetworkReading, DecodingRefusesUnknownKindsAndMissingKeys) {
    const char* good = R"({"id":"e","kind":"virtual","medium":"bridge","isLinked":true,"isPrimary":false,)"
                       R"("receivedPerSecond":0,"sentPerSecond":0,"packetsInPerSecond":0,"packetsOutPerSecond":0,)"
                       R"("errorsPerSecond":0,"received":0,"sent":0,"addresses":[],"extra":1})";
    auto r = InterfaceReading::fromJson(json::parse(good));
    EXPECT_EQ(r.kind, InterfaceKind::virtual_);
    EXPECT_EQ(r.medium, InterfaceMedium::bridge);

    auto broken = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    for (const auto& text : {broken(R"("kind":"virtual")", R"("kind":"loopback")"),
                             broken(R"("medium":"bridge")", R"("medium":"Bridge")"),
                             broken(R"("addresses":[],)", ""), broken(R"("received":0,)", R"("received":-1,)")})
        EXPECT_THROW(InterfaceReading::fromJson(json::parse(text)), DecodingError) << text;
    EXPECT_THROW(NetworkReading::fromJson(json::parse(R"({"wifi":{"interface":"w"}})")), DecodingError);
    EXPECT_THROW(WiFiReading::fromJson(json::parse(R"({"ssid":"x"})")), DecodingError);
}

} // namespace
} // namespace tavrick
