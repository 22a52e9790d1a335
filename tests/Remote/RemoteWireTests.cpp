/*
 * Pins what two machines must agree on to pair, and how typed text becomes keys, endpoints and
 * names. A typed code is brought to one form, stretched into a key and cached under that form, so
 * the spellings of a code share one slow derivation. The cache and its derivation counter outlive
 * a single test, so the cache tests use codes of their own and compare counts before and after.
 * Address parsing feeds the choice of endpoint, and name lookup reads from a temporary root in
 * place of the real system files.
 */
#include "Remote/ComputerName.h"
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteEndpoint.h"
#include "Remote/RemoteWire.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace tavrick {
namespace {

// Two digits for each byte keep leading zeros, so byte 15 gives "0f" and a 32-byte key gives 64
// characters. The third place in the buffer is for the terminator.
std::string hex(const RemoteWire::PreSharedKeyBytes& key) {
    std::string out;
    char digits[3];
    for (auto byte : key) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        out += digits;
    }
    return out;
}

TEST(RemoteWire, ProtocolConstantsNeverChange) {
    // Every build must agree on these, or pairing fails between versions.
    EXPECT_EQ(RemoteWire::port, 51987);
    EXPECT_EQ(RemoteWire::version, 1);
    // Checked by index, so swapping the two names fails as well as renaming one.
    EXPECT_EQ(RemoteWire::features[0], "history");
    EXPECT_EQ(RemoteWire::features[1], "demand");
    EXPECT_EQ(RemoteWire::demandable.rawValue(), 3760);
    EXPECT_EQ(RemoteWire::serviceType, "_tavrick._tcp");
    EXPECT_EQ(RemoteWire::pskIdentity, "tavrick");
    EXPECT_EQ(RemoteWire::keySalt, "Tavrick.PSK.Salt");
    EXPECT_EQ(RemoteWire::keyIterations, 600000);
}

TEST(RemoteWire, KeysAreFrozenForEveryBuild) {
    // Golden keys: PBKDF2-HMAC-SHA256(password, "Tavrick.PSK.Salt", 600000, 32).
    // A change here breaks pairing with every machine running an older build.
    // Computed apart with `openssl kdf ... PBKDF2`.
    EXPECT_EQ(hex(RemoteWire::deriveKey("ABCD-EFGH-JKMN")),
              "f0e041a073d02af1b481078c3796320339c98388de472a822f0dd901b29a4fe7");
    // Lower case and spaces reach the same golden key as the grouped code given straight to
    // deriveKey.
    EXPECT_EQ(hex(RemoteWire::preSharedKey("abcd efgh jkmn")),
              "f0e041a073d02af1b481078c3796320339c98388de472a822f0dd901b29a4fe7");
    EXPECT_EQ(hex(RemoteWire::deriveKey("short")),
              "f50039ba6c5de02ea24369e894d56d72facd07d650ab408804522808a3b59fdc");
}

TEST(RemoteWire, TypedFormsOfACodeShareOneKey) {
    auto grouped = RemoteWire::preSharedKey("7K3M-QX2P-9DTA");
    EXPECT_EQ(RemoteWire::preSharedKey("7k3m qx2p 9dta"), grouped);
    // The hyphens are part of the password that is hashed, so dropping them from the normal form
    // would change the key of every code.
    EXPECT_EQ(RemoteWire::keyPassword("7k3m qx2p 9dta"), "7K3M-QX2P-9DTA");
    // A text that is no code still gives a key, from the text unchanged.
    EXPECT_EQ(RemoteWire::keyPassword("short"), "short");
    EXPECT_EQ(RemoteWire::preSharedKey("short"), RemoteWire::deriveKey("short"));
    // Outside the code format case is kept, so these are two passwords.
    EXPECT_NE(RemoteWire::preSharedKey("short"), RemoteWire::preSharedKey("Short"));
}

TEST(RemoteWire, ACodeIsDerivedOnce) {
    const std::string code = "ZZZZ-YYYY-XXXX";
    // Holds only while no earlier test in the process has derived this code; otherwise the count
    // below would not rise.
    ASSERT_FALSE(RemoteWire::hasCachedKey(code));
    auto before = RemoteWire::keyDerivations();
    auto first = RemoteWire::preSharedKey(code);
    EXPECT_EQ(RemoteWire::keyDerivations(), before + 1);
    EXPECT_TRUE(RemoteWire::hasCachedKey("zzzz yyyy xxxx"));
    EXPECT_EQ(RemoteWire::preSharedKey("zzzzyyyyxxxx"), first);
    EXPECT_EQ(RemoteWire::keyDerivations(), before + 1);
}

TEST(RemoteWire, AForgottenKeyIsDerivedAgain) {
    const std::string code = "QQQQ-RRRR-SSSS";
    const auto key = RemoteWire::preSharedKey(code);
    ASSERT_TRUE(RemoteWire::hasCachedKey(code));
    // Forgetting uses the normal form too: this spelling removes the entry stored under the
    // grouped one.
    RemoteWire::forgetKey("qqqq rrrr ssss");
    EXPECT_FALSE(RemoteWire::hasCachedKey(code));
    const auto before = RemoteWire::keyDerivations();
    EXPECT_EQ(RemoteWire::preSharedKey(code), key);
    EXPECT_EQ(RemoteWire::keyDerivations(), before + 1);
    // Forgetting a code that has no key is harmless.
    RemoteWire::forgetKey("not a code");
}

// Both threads may miss the cache and derive, or one may find the other's key. The number of
// derivations is therefore left open, and only equal results are required.
TEST(RemoteWire, ThreadsMissingTogetherStoreEqualKeys) {
    const std::string code = "MMMM-NNNN-PPPP";
    RemoteWire::PreSharedKeyBytes a{}, b{};
    std::thread one([&] { a = RemoteWire::preSharedKey(code); });
    std::thread two([&] { b = RemoteWire::preSharedKey(code); });
    one.join();
    two.join();
    EXPECT_EQ(a, b);
    // Both arrays start as zeros and would be equal even if neither were filled; a further call
    // rules that out.
    EXPECT_EQ(RemoteWire::preSharedKey(code), a);
}

struct AddressCase {
    const char* typed;
    std::optional<HostAndPort> expected;
};

class HostAndPortTable : public testing::TestWithParam<AddressCase> {};

TEST_P(HostAndPortTable, SplitsATypedAddress) {
    EXPECT_EQ(RemoteWire::hostAndPort(GetParam().typed), GetParam().expected) << GetParam().typed;
}

// A missing port becomes 51987. Outer spaces, tabs and no-break spaces are trimmed, but a newline
// stays in the host. Several colons without brackets are all host, so "fe80::1:2" has no port of
// its own; "[fe80::1]:7000" does. Ports stop at 65535, and an empty host, an empty port or text
// after the bracket gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, HostAndPortTable,
    testing::Values(AddressCase{"", std::nullopt}, AddressCase{"  \t ", std::nullopt},
                    AddressCase{"studio.local", HostAndPort{"studio.local", 51987}},
                    AddressCase{" \tstudio.local\u00A0", HostAndPort{"studio.local", 51987}},
                    AddressCase{"studio.local\n", HostAndPort{"studio.local\n", 51987}},
                    AddressCase{"192.168.1.20:6000", HostAndPort{"192.168.1.20", 6000}},
                    AddressCase{":6000", std::nullopt}, AddressCase{"host:", std::nullopt},
                    AddressCase{"host:65535", HostAndPort{"host", 65535}},
                    AddressCase{"host:65536", std::nullopt}, AddressCase{"host:http", std::nullopt},
                    AddressCase{"host:+80", HostAndPort{"host", 80}},
                    AddressCase{"fe80::1:2", HostAndPort{"fe80::1:2", 51987}},
                    AddressCase{"[fe80::1]:7000", HostAndPort{"fe80::1", 7000}},
                    AddressCase{"[::1]", HostAndPort{"::1", 51987}}, AddressCase{"[]", std::nullopt},
                    AddressCase{"[]:80", std::nullopt}, AddressCase{"[::1", std::nullopt},
                    AddressCase{"[::1]x", std::nullopt}, AddressCase{"[::1]:", std::nullopt},
                    AddressCase{"[::1]:99999", std::nullopt}));

TEST(RemoteWire, AnAddressWinsOverAServiceName) {
    EXPECT_EQ(RemoteWire::endpoint(std::string("Studio"), std::string("10.0.0.2:7000")),
              RemoteEndpoint::hostPort("10.0.0.2", 7000));
    // ":bad" does not parse as an address, so the service name is used instead of giving up.
    EXPECT_EQ(RemoteWire::endpoint(std::string("Studio"), std::string(":bad")), RemoteEndpoint::service("Studio"));
    EXPECT_EQ(RemoteWire::endpoint(std::nullopt, std::string("10.0.0.2")), RemoteEndpoint::hostPort("10.0.0.2", 51987));
    EXPECT_EQ(RemoteWire::endpoint(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(RemoteWire::endpoint(std::nullopt, std::string("")), std::nullopt);
    auto service = RemoteEndpoint::service("Studio");
    EXPECT_EQ(service.type, "_tavrick._tcp");
    EXPECT_EQ(service.domain, "local");
}

TEST(RemoteWire, ComputerNameFallsBackFromPrettyNameToHostNameToMac) {
    test::TempDir machine;
    FileSystemRoot root(machine.path());
    // Neither file exists yet under the temporary root, which leaves the fixed last resort.
    EXPECT_EQ(RemoteWire::computerName(root), "Computer");
    machine.write("/proc/sys/kernel/hostname", "studio\n");
    EXPECT_EQ(RemoteWire::computerName(root), "studio");
    // In the file the inner quotes are escaped with backslashes; reading strips the outer pair and
    // the backslashes, and passes over the CHASSIS line.
    machine.write("/etc/machine-info", "CHASSIS=desktop\nPRETTY_HOSTNAME=\"Ana's \\\"Studio\\\"\"\n");
    EXPECT_EQ(RemoteWire::computerName(root), "Ana's \"Studio\"");
    machine.write("/etc/machine-info", "PRETTY_HOSTNAME='Bench\trig'\n");
    EXPECT_EQ(RemoteWire::computerName(root), "Benchrig");  // no control characters
    // An empty value counts as no pretty name, so the host name written earlier is used again.
    machine.write("/etc/machine-info", "PRETTY_HOSTNAME=\n");
    EXPECT_EQ(RemoteWire::computerName(root), "studio");
}

} // namespace
} // namespace tavrick
