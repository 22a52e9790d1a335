/*
 * Checks how address texts are sorted into loopback, lan and internet scopes, how those scopes
 * order and encode, and how service names are looked up and remembered. Each test stands alone.
 * The lookup counter is shared by the whole process, so its test compares against a starting
 * count.
 */
#include "NetworkDiagnostics/AddressScope.h"
#include "Support/Json.h"
#include "NetworkDiagnostics/ServiceNames.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrick {
namespace {

TEST(AddressScope, ClassifiesAddressTexts) {
    const std::pair<const char*, AddressScope> cases[] = {
        {"0.0.0.0", AddressScope::loopback},        {"127.0.0.1", AddressScope::loopback},
        {"255.255.255.255", AddressScope::lan},     {"255.0.0.1", AddressScope::internet},
        {"100.63.255.255", AddressScope::internet}, {"100.64.0.0", AddressScope::lan},
        {"100.127.255.255", AddressScope::lan},     {"100.128.0.0", AddressScope::internet},
        {"172.15.0.1", AddressScope::internet},     {"172.32.0.1", AddressScope::internet},
        {"172.16.0.1", AddressScope::lan},          {"172.31.255.255", AddressScope::lan},
        {"169.254.10.1", AddressScope::lan},        {"169.253.10.1", AddressScope::internet},
        {"192.168.0.1", AddressScope::lan},         {"192.169.0.1", AddressScope::internet},
        {"10.1.2.3", AddressScope::lan},            {"224.0.0.251", AddressScope::lan},
        {"239.255.255.250", AddressScope::lan},     {"240.0.0.1", AddressScope::internet},
        {"::1", AddressScope::loopback},            {"::", AddressScope::loopback},
        {"::ffff:127.0.0.1", AddressScope::loopback}, {"::ffff:192.168.1.5", AddressScope::lan},
        {"::ffff:8.8.8.8", AddressScope::internet}, {"fd12:3456::1", AddressScope::lan},
        {"fc00::1", AddressScope::lan},             {"fe80::1%en0", AddressScope::lan},
        {"febf::1", AddressScope::lan},             {"fec0::1", AddressScope::internet},
        {"fe7f::1", AddressScope::internet},        {"ff02::1", AddressScope::lan},
        {"2001:db8::1", AddressScope::internet},    {"%en0", AddressScope::internet},
        {"", AddressScope::internet},               {"localhost", AddressScope::internet},
        {"example", AddressScope::internet},        {"%%127.0.0.1%x", AddressScope::loopback},
    };
    for (const auto& [text, scope] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(addressScopeOf(text), scope);
    }
}

TEST(AddressScope, OrderAndCoding) {
    std::vector<AddressScope> scopes{AddressScope::loopback, AddressScope::internet, AddressScope::lan};
    std::sort(scopes.begin(), scopes.end());
    EXPECT_EQ(scopes, (std::vector<AddressScope>{AddressScope::internet, AddressScope::lan, AddressScope::loopback}));
    EXPECT_EQ(json::write(json::encode(AddressScope::lan)), "\"lan\"");
    // An unknown name makes decoding throw, while the raw conversion below reports it as an empty
    // optional.
    EXPECT_THROW(json::decode<AddressScope>(json::parse("\"wan\"")), DecodingError);
    EXPECT_EQ(addressScopeFromRaw("wan"), std::nullopt);
    EXPECT_EQ(displayName(AddressScope::loopback), "This computer");
}

TEST(ServiceNames, LooksUpOncePerPortAndTransport) {
    // Port 4 has no service in the services database.
    const auto before = ServiceNames::lookups();
    // The second call must be answered from the remembered miss, so failures are kept as well as
    // names.
    EXPECT_EQ(ServiceNames::name(4, TransportProtocol::tcp), std::nullopt);
    EXPECT_EQ(ServiceNames::name(4, TransportProtocol::tcp), std::nullopt);
    EXPECT_EQ(ServiceNames::lookups(), before + 1);
    auto https = ServiceNames::name(443, TransportProtocol::tcp);
    // The transport is part of the key: port 443 costs two lookups, which with port 4 makes three.
    ServiceNames::name(443, TransportProtocol::udp);
    EXPECT_EQ(ServiceNames::lookups(), before + 3);
    // The name depends on the machine's services database, so it is checked only when found.
    if (https) {
        EXPECT_EQ(*https, "https");
    }
}

} // namespace
} // namespace tavrick
