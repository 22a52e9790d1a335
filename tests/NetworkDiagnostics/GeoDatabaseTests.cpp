/*
 * Tests the reader of MaxMind DB images, building its images with MmdbWriter and checking one
 * fixture file written by other means. Encoded values are appended to the writer's data, their
 * offsets are inserted under networks, and build() yields the bytes that GeoDatabase opens.
 * Lookups are compared with a simple longest-prefix model, the decoder is fed one value at offset
 * 0, and the opening tests alter the metadata. The last groups damage images, share one database
 * between threads and read whole records.
 */
#include "NetworkDiagnostics/GeoDatabase.h"

#include "MaxMindWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <thread>

namespace tavrick {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type and not in the unnamed one below. An absent name prints as none without quotes, which
// tells it apart from an empty string.
void PrintTo(const GeoLocation& place, std::ostream* out) {
    auto text = [](const std::optional<std::string>& t) { return t ? '"' + *t + '"' : std::string("none"); };
    *out << "{" << place.latitude << ", " << place.longitude << ", " << text(place.city) << ", "
         << text(place.region) << ", " << text(place.country) << ", " << text(place.countryCode) << "}";
}

// Visits the held alternative and calls itself for the elements of maps and arrays, so a failed
// comparison shows the nested content. Bytes appear only as a count, which means two different
// byte strings of equal length print alike.
void PrintTo(const GeoDatabase::Value& value, std::ostream* out) {
    std::visit(
        [out](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            // The choice must be made at compile time: the visitor is instantiated for each
            // alternative, and a map or byte array has no stream operator for the last branch.
            // That branch takes the remaining numbers and booleans.
            if constexpr (std::is_same_v<T, std::string>) {
                *out << '"' << item << '"';
            } else if constexpr (std::is_same_v<T, GeoDatabase::Bytes>) {
                *out << "bytes(" << item.size() << ")";
            } else if constexpr (std::is_same_v<T, GeoDatabase::Map>) {
                *out << "{";
                for (const auto& [key, element] : item) {
                    *out << '"' << key << "\": ";
                    PrintTo(element, out);
                    *out << ", ";
                }
                *out << "}";
            } else if constexpr (std::is_same_v<T, GeoDatabase::Array>) {
                *out << "[";
                for (const auto& element : item) PrintTo(element, out), *out << ", ";
                *out << "]";
            } else if constexpr (std::is_same_v<T, GeoDatabase::Other>) {
                *out << "other";
            } else {
                *out << item;
            }
        },
        value.item);
}

namespace {

using test::MmdbData;
using test::MmdbWriter;
using Value = GeoDatabase::Value;
using Key = std::array<std::uint8_t, 16>;

// Opens an image that is expected to be refused and hands back the error for comparison. Only
// OpenError is caught, so any other exception fails the test by itself.
GeoDatabase::OpenError openError(const std::vector<std::uint8_t>& image) {
    try {
        GeoDatabase database(image);
    } catch (const GeoDatabase::OpenError& error) {
        return error;
    }
    // An image that opens unexpectedly is recorded as a failure, and an error is still returned so
    // that the caller can go on to its next case.
    ADD_FAILURE() << "the image opened";
    return GeoDatabase::OpenError::unsupported("nothing");
}

// ---------------------------------------------------------------------------
// Networks and the addresses around them, checked against a plain model: the
// longest written network that holds an address decides its record.

struct Network {
    // This text goes to the writer while key and prefix feed the model, so all three must describe
    // the same network.
    std::string cidr;
    Key key{};      // IPv4 networks as ::a.b.c.d
    int prefix = 0; // in the 128-bit space
    bool ipv4 = false;
    std::optional<GeoLocation> place; // nothing for a network written empty
};

// Parses a network into the 128-bit form the model compares in. The text must contain a slash with
// the prefix behind it. Host bits are kept as written, so callers that need a network address must
// pass one or clear the bits themselves.
Network network(const std::string& cidr, std::optional<GeoLocation> place) {
    Network n{cidr, {}, 0, false, std::move(place)};
    const auto slash = cidr.find('/');
    const std::string address = cidr.substr(0, slash);
    n.prefix = std::stoi(cidr.substr(slash + 1));
    if (::inet_pton(AF_INET, address.c_str(), n.key.data() + 12) == 1) {
        n.ipv4 = true;
        n.prefix += 96;
    } else {
        EXPECT_EQ(::inet_pton(AF_INET6, address.c_str(), n.key.data()), 1) << cidr;
    }
    return n;
}

// Compares the first prefix bits, highest bit of each byte first, as the search tree walks them.
// Bit 9, for example, is in byte 1 at shift 6. A prefix of 0 compares nothing and so holds every
// address.
bool contains(const Network& n, const Key& key) {
    for (int bit = 0; bit < n.prefix; ++bit) {
        const int shift = 7 - bit % 8;
        if (((n.key[bit / 8] >> shift) & 1) != ((key[bit / 8] >> shift) & 1)) return false;
    }
    return true;
}

// Scans all networks for the longest prefix that holds the key. Among equal prefixes the later one
// wins, so the list must be in the order in which it was written to the database.
std::optional<GeoLocation> expected(const std::vector<Network>& networks, const Key& key) {
    const Network* best = nullptr;
    for (const auto& n : networks)
        if (contains(n, key) && (!best || n.prefix >= best->prefix)) best = &n;
    return best ? best->place : std::nullopt;
}

// The first or last address of a network, or the one just outside it; nothing
// when that leaves the address space (IPv4 or IPv6).
std::optional<Key> edge(const Network& n, bool last, int step) {
    Key key = n.key;
    for (int bit = n.prefix; bit < 128; ++bit) {
        if (last) key[bit / 8] |= static_cast<std::uint8_t>(1 << (7 - bit % 8));
    }
    // Carries and borrows of an IPv4 address must stop at byte 12; further up they would turn it
    // into an IPv6 address.
    const int lowest = n.ipv4 ? 12 : 0;
    if (step > 0) {
        int k = 15;
        while (k >= lowest && ++key[k] == 0) --k;
        if (k < lowest) return std::nullopt;
    } else if (step < 0) {
        int k = 15;
        while (k >= lowest && key[k]-- == 0) --k;
        if (k < lowest) return std::nullopt;
    }
    return key;
}

// Writes the key in the form of the chosen family; for IPv4 only the last four bytes count. The
// buffer is sized for the longer IPv6 text and is copied into the returned string before it goes
// out of scope.
std::string text(const Key& key, bool ipv4) {
    char buffer[INET6_ADDRSTRLEN];
    if (ipv4) return ::inet_ntop(AF_INET, key.data() + 12, buffer, sizeof buffer);
    return ::inet_ntop(AF_INET6, key.data(), buffer, sizeof buffer);
}

// Makes a place that differs for each index, so a lookup that lands in the wrong network is
// noticed. The coordinates must stay in range or the reader would refuse them: index 299, the
// highest used, gives latitude 32.125 and longitude 72.9375.
GeoLocation placeOf(int index, const std::string& name) {
    return GeoLocation{-80.0 + index * 0.375, -170.0 + index * 0.8125, name, "Region " + name, "Country",
                       "C" + std::to_string(index % 10)};
}

// Builds the image for a list of networks in the order given, so wide networks must come before
// those inside them. Every name in a place is dereferenced, which placeOf() allows by filling them
// all.
std::vector<std::uint8_t> writeNetworks(int ipVersion, int recordSize, const std::vector<Network>& networks) {
    MmdbWriter writer(ipVersion, recordSize);
    for (const auto& n : networks) {
        if (!n.ipv4 && ipVersion == 4) continue;
        // An empty network has to be written too. If it were skipped, its addresses would fall to
        // the wider network around it and disagree with expected().
        if (!n.place) {
            writer.insertEmpty(n.cidr);
            continue;
        }
        const auto& p = *n.place;
        writer.insert(n.cidr, writer.data.cityRecord(p.latitude, p.longitude, *p.city, *p.region, *p.country,
                                                     *p.countryCode));
    }
    return writer.build();
}

// Every network's first and last address and the addresses just outside it,
// as text, with what the model says about them. IPv4 addresses are also asked
// for as ::a.b.c.d in an IPv6 database.
void checkAround(const GeoDatabase& database, const std::vector<Network>& networks) {
    const bool six = database.metadata().ipVersion == 6;
    // The model may hold only what writeNetworks() took. With IPv6 networks left in, it would
    // expect places that an IPv4 database does not contain.
    std::vector<Network> written;
    for (const auto& n : networks)
        if (six || n.ipv4) written.push_back(n);
    for (const auto& n : networks) {
        for (bool last : {false, true}) {
            // The first address is also tried one step down and the last one a step up. That makes
            // up to four addresses a network, fewer where edge() leaves the address space.
            for (int step : {0, last ? 1 : -1}) {
                const auto key = edge(n, last, step);
                if (!key) continue;
                const auto want = expected(written, *key);
                const auto address = text(*key, n.ipv4);
                if (n.ipv4 || six) {
                    EXPECT_EQ(database.location(address), want) << address << " around " << n.cidr;
                } else {
                    // These are IPv6 addresses asked of an IPv4 database, which must answer
                    // nothing instead of cutting them down to 32 bits.
                    EXPECT_EQ(database.location(address), std::nullopt) << address << " in an IPv4 database";
                }
                if (n.ipv4 && six) {
                    EXPECT_EQ(database.location("::" + address), want) << "::" << address;
                }
            }
        }
    }
}

// The parameters are the IP version and the size of a tree record in bits. Each test below runs
// once for every combination instantiated further down.
class GeoLookup : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(GeoLookup, FindsWhatWasWrittenInsideAtTheEdgesAndOutside) {
    const auto [ipVersion, recordSize] = GetParam();
    // Written from short prefixes to long ones, so inner networks split outer ones.
    std::vector<std::pair<std::string, bool>> table = {
        {"0.0.0.0/8", true},        {"10.0.0.0/8", true},       {"10.1.0.0/16", true},
        {"10.1.2.0/24", false},     {"10.1.2.128/25", true},    {"100.64.0.0/10", true},
        {"192.168.1.1/32", true},   {"192.168.1.2/31", true},   {"223.255.255.0/24", true},
        {"255.255.255.0/24", true}, {"2001:db8::/32", true},    {"2001:db8:1::/48", true},
        {"2a00::/12", true},        {"2a00:1450::/32", false},  {"fe80::/10", true},
        {"ffff:ffff::/32", true},   {"2001:db8:1:2::1/128", true},
    };
    std::vector<Network> networks;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [cidr, hasPlace] = table[i];
        networks.push_back(network(cidr, hasPlace ? std::optional(placeOf(static_cast<int>(i), cidr)) : std::nullopt));
    }
    std::stable_sort(networks.begin(), networks.end(), [](auto& a, auto& b) { return a.prefix < b.prefix; });

    const GeoDatabase database(writeNetworks(ipVersion, recordSize, networks));
    EXPECT_EQ(database.metadata().ipVersion, ipVersion);
    EXPECT_EQ(database.metadata().recordSize, recordSize);
    checkAround(database, networks);

    // Spot checks that do not rely on the model.
    EXPECT_EQ(database.location("10.1.3.0"), placeOf(2, "10.1.0.0/16"));
    EXPECT_EQ(database.location("10.1.2.127"), std::nullopt); // the empty /24 inside it
    EXPECT_EQ(database.location("10.1.2.200"), placeOf(4, "10.1.2.128/25"));
    EXPECT_EQ(database.location("11.0.0.0"), std::nullopt);
}

TEST_P(GeoLookup, AgreesWithTheModelOnRandomNetworks) {
    const auto [ipVersion, recordSize] = GetParam();
    // A fixed seed makes a failure repeatable, and adding the parameters gives each layout
    // networks of its own: IPv6 with 24-bit records adds 624.
    std::mt19937 random(20240501u + static_cast<unsigned>(ipVersion * 100 + recordSize));
    std::vector<Network> networks;
    for (int i = 0; i < 300; ++i) {
        char cidr[80];
        if (i % 2 == 0) {
            const std::uint32_t a = random();
            // The prefix runs from 4 to 32, so nested and overlapping networks are likely among
            // the 150 IPv4 ones.
            const int prefix = 4 + static_cast<int>(random() % 29);
            std::snprintf(cidr, sizeof cidr, "%u.%u.%u.%u/%d", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255,
                          prefix);
        } else {
            // The prefix runs from 8 to 64. The four random groups written below hold 64 bits, so
            // no prefix reaches past them.
            const int prefix = 8 + static_cast<int>(random() % 57);
            auto group = [&](unsigned mask) { return static_cast<unsigned>(random()) & mask; };
            // The first group stays between 2000 and 3fff. This keeps the IPv6 networks away from
            // ::/96, where the IPv4 networks live in an IPv6 database.
            std::snprintf(cidr, sizeof cidr, "%x:%x:%x:%x::/%d", 0x2000 | group(0x1FFF), group(0xFFFF),
                          group(0xFFFF), group(0xFFFF), prefix);
        }
        // The writer keeps the host bits of an address as bits of the path;
        // the model needs the network address, so clear them.
        Network n = network(cidr, std::nullopt);
        for (int bit = n.prefix; bit < 128; ++bit) n.key[bit / 8] &= static_cast<std::uint8_t>(~(1 << (7 - bit % 8)));
        char address[INET6_ADDRSTRLEN];
        // The model's prefix includes the 96 leading bits of an IPv4 network, while the text needs
        // the prefix of its own family: 104 goes back to /8. The text is rebuilt from the cleared
        // key so that the writer and the model see the same network.
        const int bits = n.ipv4 ? n.prefix - 96 : n.prefix;
        if (n.ipv4)
            ::inet_ntop(AF_INET, n.key.data() + 12, address, sizeof address);
        else
            ::inet_ntop(AF_INET6, n.key.data(), address, sizeof address);
        n.cidr = std::string(address) + "/" + std::to_string(bits);
        // About one network in seven keeps no place and is written empty, which punches holes into
        // the wider ones.
        if (random() % 7 != 0) n.place = placeOf(i, n.cidr);
        networks.push_back(n);
    }
    std::stable_sort(networks.begin(), networks.end(), [](auto& a, auto& b) { return a.prefix < b.prefix; });
    const GeoDatabase database(writeNetworks(ipVersion, recordSize, networks));
    checkAround(database, networks);

    // And addresses anywhere.
    std::vector<Network> written;
    for (const auto& n : networks)
        if (ipVersion == 6 || n.ipv4) written.push_back(n);
    for (int i = 0; i < 2000; ++i) {
        Key key{};
        const bool ipv4 = i % 2 == 0;
        for (int k = ipv4 ? 12 : 0; k < 16; ++k) key[k] = static_cast<std::uint8_t>(random());
        // Forces the first byte into 0x20 to 0x3F, the range the random IPv6 networks come from;
        // other addresses would miss all of them.
        if (!ipv4) key[0] = static_cast<std::uint8_t>(0x20 | (key[0] & 0x1F));
        const auto want = (ipv4 || ipVersion == 6) ? expected(written, key) : std::nullopt;
        EXPECT_EQ(database.location(text(key, ipv4)), want) << text(key, ipv4);
    }
}

// Two IP versions times three record sizes give six runs of each test, named like IPv4Records24.
// The name must be unique and made of letters, digits or underscores for GoogleTest to accept it.
INSTANTIATE_TEST_SUITE_P(Layouts, GeoLookup,
                         ::testing::Combine(::testing::Values(4, 6), ::testing::Values(24, 28, 32)),
                         [](const auto& info) {
                             return "IPv" + std::to_string(std::get<0>(info.param)) + "Records" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Records far into the data section use the high bits of 28- and 32-bit
// records (above 24 bits) and pointers of every size class.
TEST(GeoDatabase, ReadsDeepRecordsAndPointersOfEverySize) {
    // Records of 24 bits are left out, since they cannot hold a value of 2^24 or more. Each of the
    // other sizes is tried with one IP version.
    for (auto [recordSize, ipVersion] : {std::pair{28, 6}, std::pair{32, 4}}) {
        {
            MmdbWriter writer(ipVersion, recordSize);
            auto& d = writer.data;
            // Names for pointers of size classes 0 (below 2,048), 1 (below
            // 526,336) and 2 (beyond 2^24, so the records reaching it are too).
            const auto nearName = d.string("Near");
            const auto latitudeKey = d.string("latitude");
            // Padding of 3,000 bytes moves the next name beyond offset 2,048, where pointers of
            // size class 0 end.
            d.byteString(std::string(3'000, 'x'));
            const auto middleName = d.string("Middle");
            // The padding is 17,825,792 bytes, more than 2^24 = 16,777,216. The deep name and the
            // four records written after it therefore all lie beyond what 24 bits can address.
            d.byteString(std::string(17u << 20, 'y'));
            const auto deepName = d.string("Deep");

            // Writes a city record by hand so that its city name and latitude key are pointers of
            // a chosen size class. It returns the offset of the outer map, which is what insert()
            // needs. The latitude serves as a mark that tells the four records apart.
            auto record = [&](std::uint32_t cityName, int sizeClass, double latitude) {
                const auto at = d.offset();
                d.map(2);
                d.string("location");
                d.map(2);
                d.pointer(latitudeKey, 3);
                d.float64(latitude);
                d.string("longitude");
                d.float64(1.5);
                d.string("city");
                d.map(1);
                d.string("names");
                d.map(1);
                d.string("en");
                d.pointer(cityName, sizeClass);
                return at;
            };
            const auto a = record(nearName, 0, 1);
            const auto b = record(middleName, 1, 2);
            const auto c = record(deepName, 2, 3);
            // The near name would fit size class 0. Class 3 carries its offset in full, so small
            // offsets have to work there too.
            const auto e = record(nearName, 3, 4);
            // A tree record stores the data offset plus the node count plus the 16 separator
            // bytes. This makes sure the sum needs more than 24 bits even before the insertions
            // add nodes.
            ASSERT_GE(c + writer.nodeCount() + 16, 1u << 24);
            writer.insert("1.0.0.0/8", a);
            writer.insert("2.0.0.0/8", b);
            writer.insert("3.0.0.0/8", c);
            writer.insert("4.0.0.0/8", e);

            const GeoDatabase database(writer.build());
            auto city = [&](const char* address) {
                const auto place = database.location(address);
                // A missing place and a place without a city both read as none. Otherwise the
                // latitude is added, so "Deep@3" proves that the name and the record belong
                // together.
                return place && place->city ? *place->city + "@" + std::to_string(int(place->latitude)) : "none";
            };
            SCOPED_TRACE(recordSize);
            EXPECT_EQ(city("1.2.3.4"), "Near@1");
            EXPECT_EQ(city("2.2.3.4"), "Middle@2");
            EXPECT_EQ(city("3.2.3.4"), "Deep@3");
            EXPECT_EQ(city("4.255.255.255"), "Near@4");
            EXPECT_EQ(city("5.0.0.0"), "none");
        }
    }
}

// A file from another writer (see tests/fixtures/GeoDatabase), so the reader
// and our test writer cannot share a misreading of the format.
TEST(GeoDatabase, ReadsAFileOfAnotherWriter) {
    const GeoDatabase database(test::fixturePath("GeoDatabase/independent-city.mmdb"));
    EXPECT_EQ(database.metadata().ipVersion, 6);
    EXPECT_EQ(database.metadata().recordSize, 28);
    EXPECT_EQ(database.metadata().databaseType, "DBIP-City-Lite");
    EXPECT_TRUE(database.metadata().built);

    // The longitude is expected as a 32-bit float widened to double, which differs slightly from
    // the double 2.3488.
    const GeoLocation paris{48.8534, static_cast<double>(2.3488f), "Paris", "Île-de-France", "France", "FR"};
    // All of these lead to the network of 1.2.3.x, through the plain, the compatible, the mapped
    // and the 6to4 form. In the last one 102:304 is 01 02 03 04 in hexadecimal.
    for (const char* address : {"1.2.3.4", "1.2.3.0", "1.2.3.255", "::1.2.3.4", "::ffff:1.2.3.200", "2002:102:304::"})
        EXPECT_EQ(database.location(address), paris) << address;
    EXPECT_EQ(database.location("1.2.5.1"), (GeoLocation{-33.5, -70.25, {}, {}, "France", "FR"}));
    EXPECT_EQ(database.location("1.2.2.255"), std::nullopt);
    EXPECT_EQ(database.location("1.2.8.0"), std::nullopt);
    EXPECT_EQ(database.location("9.9.9.9"), std::nullopt); // latitude 91
    EXPECT_EQ(database.location("2001:db8::1"), (GeoLocation{10, 20, "Sechs", {}, {}, {}}));

    const auto record = database.record("2001:db8:ffff::1");
    ASSERT_TRUE(record && record->get<GeoDatabase::Map>());
    const auto& map = *record->get<GeoDatabase::Map>();
    // Unsigned integers of any width decode to 64 bits unsigned, and signed ones to 64 bits
    // signed. The expected values must name the right type, since the two kinds do not compare
    // equal.
    EXPECT_EQ(map.at("population"), Value{std::uint64_t{12'345'678'901}});
    EXPECT_EQ(map.at("big"), Value{std::uint64_t{7}});
    EXPECT_EQ(map.at("offset"), Value{std::int64_t{-42}});
    EXPECT_EQ(map.at("small"), Value{std::uint64_t{65'535}});
    EXPECT_EQ(map.at("raw"), (Value{GeoDatabase::Bytes{0x00, 0x01, 0xFF}}));
    const auto paris2 = database.record("1.2.3.4");
    ASSERT_TRUE(paris2);
    const auto& country = *paris2->get<GeoDatabase::Map>()->at("country").get<GeoDatabase::Map>();
    EXPECT_EQ(country.at("is_in_european_union"), Value{true});
    EXPECT_EQ(country.at("names"),
              (Value{GeoDatabase::Map{{"de", std::string("Frankreich")}, {"en", std::string("France")}}}));
}

TEST(GeoDatabase, IPv4AddressesOfAnIPv6DatabaseLiveUnderThe96Prefix) {
    MmdbWriter writer(6, 24);
    writer.insert("8.8.8.0/24", writer.data.cityRecord(37.75, -97.8, "Here", "", "United States", "US"));
    writer.insert("2001:4860::/32", writer.data.cityRecord(10, 20, "Six"));
    {
        const GeoDatabase database(writer.build());
        // IPv4 lookups start at the node reached by 96 zero bits from the root. A value above 0
        // shows that this node is not the root itself.
        EXPECT_GT(database.ipv4Start(), 0);
        const auto place = database.location("8.8.8.8");
        ASSERT_TRUE(place);
        EXPECT_EQ(place->city, "Here");
        EXPECT_EQ(database.location("::8.8.8.8"), place);
        // A mapped address is looked up as IPv6: without the alias it is not found.
        EXPECT_EQ(database.location("::ffff:8.8.8.8"), std::nullopt);
        EXPECT_EQ(database.location("2001:4860::8888")->city, "Six");
    }
    writer.aliasIPv4Mapped();
    const GeoDatabase aliased(writer.build());
    EXPECT_EQ(aliased.location("::ffff:8.8.8.8")->city, "Here");
    EXPECT_EQ(aliased.location("::ffff:8.8.9.8"), std::nullopt);
}

TEST(GeoDatabase, AddressTexts) {
    MmdbWriter writer(6, 24);
    writer.insert("fe80::/16", writer.data.cityRecord(1, 2, "Link"));
    writer.insert("1.2.3.0/24", writer.data.cityRecord(3, 4, "Four"));
    const GeoDatabase database(writer.build());
    // Leading percent signs are skipped and a later one cuts off the zone, so "%%fe80::1%%x%y"
    // reads as fe80::1. What remains must be exactly one address, with no space or prefix length
    // around it. The last text holds a null character behind a good address: code that stops at
    // the null would wrongly find "Four".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"fe80::1", "Link"},       {"fe80::1%en0", "Link"}, {"%fe80::1", "Link"},  {"%%fe80::1%%x%y", "Link"},
        {"fe80::1%", "Link"},      {"1.2.3.4", "Four"},     {"1.2.3.4%eth0", "Four"}, {"%", std::nullopt},
        {"", std::nullopt},        {"1.2.3", std::nullopt}, {"1.2.3.4.5", std::nullopt}, {" 1.2.3.4", std::nullopt},
        {"localhost", std::nullopt}, {"1.2.3.4/24", std::nullopt}, {std::string(300, '1'), std::nullopt},
        {std::string("1.2.3.4\0", 8), std::nullopt},
    };
    for (const auto& [address, city] : cases) {
        const auto place = database.location(address);
        EXPECT_EQ(place ? place->city : std::nullopt, city) << '"' << address << '"';
    }

    MmdbWriter four(4, 24);
    four.insert("0.0.0.0/1", four.data.cityRecord(5, 6, "Low"));
    const GeoDatabase ipv4(four.build());
    EXPECT_EQ(ipv4.location("1.2.3.4")->city, "Low");
    EXPECT_EQ(ipv4.location("::1.2.3.4"), std::nullopt);
    EXPECT_EQ(ipv4.location("::ffff:1.2.3.4"), std::nullopt);
    EXPECT_EQ(ipv4.location("::"), std::nullopt);
}

// ---------------------------------------------------------------------------
// What a record must hold to give a place.

struct RecordCase {
    // One record and the place it should give. An empty place means that the record as a whole is
    // refused, while a place with empty names means that just those names are dropped.
    const char* name;
    std::function<void(MmdbData&)> write;
    std::optional<GeoLocation> place;
};

// Writes the key and its map, which together count as one entry of the map the caller has opened.
// Each callback must write exactly one value, or the entries that follow are read out of step.
void location(MmdbData& d, const std::function<void()>& latitude, const std::function<void()>& longitude) {
    d.string("location");
    d.map(2);
    d.string("latitude");
    latitude();
    d.string("longitude");
    longitude();
}

// Writes just the map that holds the names; the key in front of it, such as "city", is left to the
// caller. This lets it serve as an element of an array as well.
void names(MmdbData& d, const char* name) {
    d.map(1);
    d.string("names");
    d.map(1);
    d.string("en");
    d.string(name);
}

TEST(GeoDatabase, BuildsThePlaceFromTheRecord) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<RecordCase> cases = {
        {"full", [](MmdbData& d) { d.cityRecord(48.85, 2.35, "Paris", "Île-de-France", "France", "FR"); },
         GeoLocation{48.85, 2.35, "Paris", "Île-de-France", "France", "FR"}},
        {"no subdivisions", [](MmdbData& d) { d.cityRecord(1, 2, "City", "", "Land", "LL"); },
         GeoLocation{1, 2, "City", std::nullopt, "Land", "LL"}},
        {"only a location", [](MmdbData& d) { d.cityRecord(-90, 180); }, GeoLocation{-90, 180, {}, {}, {}, {}}},
        {"latitude 91", [](MmdbData& d) { d.cityRecord(91, 2, "City"); }, std::nullopt},
        {"longitude -180.5", [](MmdbData& d) { d.cityRecord(1, -180.5, "City"); }, std::nullopt},
        {"latitude not a number", [nan](MmdbData& d) { d.cityRecord(nan, 2, "City"); }, std::nullopt},
        {"numbers of every kind",
         [](MmdbData& d) {
             // Coordinates may be stored as integers, signed or unsigned, and are converted to
             // double.
             d.map(1);
             location(d, [&] { d.int32(-45); }, [&] { d.uint16(170); });
         },
         GeoLocation{-45, 170, {}, {}, {}, {}}},
        {"float and uint128",
         [](MmdbData& d) {
             d.map(1);
             location(d, [&] { d.float32(12.5f); }, [&] { d.unsignedOf(10, 100, 16); });
         },
         GeoLocation{12.5, 100, {}, {}, {}, {}}},
        {"latitude as text",
         [](MmdbData& d) {
             // A number written as text is not parsed, and without a usable latitude there is no
             // place at all.
             d.map(1);
             location(d, [&] { d.string("12"); }, [&] { d.float64(1); });
         },
         std::nullopt},
        {"longitude missing",
         [](MmdbData& d) {
             d.map(1);
             d.string("location");
             d.map(1);
             d.string("latitude");
             d.float64(1);
         },
         std::nullopt},
        {"location is an array",
         [](MmdbData& d) {
             d.map(1);
             d.string("location");
             d.array(2);
             d.float64(1);
             d.float64(2);
         },
         std::nullopt},
        {"record is a string", [](MmdbData& d) { d.string("location"); }, std::nullopt},
        {"names of the wrong kinds",
         [](MmdbData& d) {
             // Every name here has the wrong type: an integer for a string, a map for the
             // subdivisions array, an array for a map. The location is sound, so the place is kept
             // and the names stay empty.
             d.map(4);
             location(d, [&] { d.float64(1); }, [&] { d.float64(2); });
             d.string("city");
             d.map(1);
             d.string("names");
             d.map(1);
             d.string("en");
             d.uint32(7);
             d.string("subdivisions");
             d.map(0);
             d.string("country");
             d.map(2);
             d.string("iso_code");
             d.uint16(3);
             d.string("names");
             d.array(0);
         },
         GeoLocation{1, 2, {}, {}, {}, {}}},
        {"the first subdivision has no names",
         [](MmdbData& d) {
             // Only the first subdivision gives the region. When it has no name, the region stays
             // empty and the second one is not tried.
             d.map(2);
             location(d, [&] { d.float64(1); }, [&] { d.float64(2); });
             d.string("subdivisions");
             d.array(2);
             d.map(0);
             names(d, "Second");
         },
         GeoLocation{1, 2, {}, {}, {}, {}}},
        {"a later duplicate key wins",
         [](MmdbData& d) {
             // The count includes both "city" entries, as it tells how many pairs follow and not
             // how many different keys.
             d.map(3);
             d.string("city");
             names(d, "First");
             location(d, [&] { d.float64(1); }, [&] { d.float64(2); });
             d.string("city");
             names(d, "Second");
         },
         GeoLocation{1, 2, "Second", {}, {}, {}}},
        {"invalid UTF-8 is repaired",
         [](MmdbData& d) {
             d.map(2);
             location(d, [&] { d.float64(1); }, [&] { d.float64(2); });
             d.string("city");
             // The literal is split because a hexadecimal escape takes in every hex digit after
             // it, and b is one. The byte FF is no UTF-8 and becomes the replacement character, EF
             // BF BD.
             names(d, "a\xff"
                      "b");
         },
         GeoLocation{1, 2, "a\xEF\xBF\xBD"
                           "b",
                     {}, {}, {}}},
        {"a failing part fails the record",
         [](MmdbData& d) {
             // The location is complete before the bad double is met. The record is still refused,
             // because it has to decode as a whole before a place is taken from it.
             d.map(2);
             location(d, [&] { d.float64(1); }, [&] { d.float64(2); });
             d.string("extra");
             d.control(3, 7); // a double of 7 bytes
             d.raw("1234567");
         },
         std::nullopt},
    };

    MmdbWriter writer(4, 24);
    // Case i is stored under (i + 1).0.0.0/8, so the first is found at 1.1.1.1. The offset is
    // taken before the case writes, which requires the record's outer value to be the first thing
    // written.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto at = writer.data.offset();
        cases[i].write(writer.data);
        writer.insert(std::to_string(i + 1) + ".0.0.0/8", at);
    }
    const GeoDatabase database(writer.build());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto address = std::to_string(i + 1) + ".1.1.1";
        const auto place = database.location(address);
        EXPECT_EQ(place, cases[i].place) << cases[i].name;
    }
}

// ---------------------------------------------------------------------------
// The data decoder, one value at a time.

GeoDatabase withData(const MmdbData& data) {
    // Wraps the data in a complete image, as the decoder works only on an opened database. The
    // single network is there to give the image a tree; its record points at offset 0, where the
    // decoder tests start reading.
    MmdbWriter writer(4, 24);
    writer.data = data;
    writer.insert("1.0.0.0/8", 0);
    return GeoDatabase(writer.build());
}

// Decodes the value at offset 0. Whatever the callback writes behind it is reached only through
// pointers, so a test can put targets there.
std::optional<Value> decodeOne(const std::function<void(MmdbData&)>& write) {
    MmdbData data;
    write(data);
    return withData(data).decodeData(0);
}

// Builds from the inside out: two levels give {"a": {"a": 1}}. The integer in the middle is not
// counted as a level.
Value nestedMaps(int levels) {
    Value inner = std::uint64_t{1};
    for (int k = 0; k < levels; ++k) inner = GeoDatabase::Map{{"a", inner}};
    return inner;
}

TEST(GeoDatabaseDecoder, DecodesEveryType) {
    // An empty value means that decoding must fail and give nothing.
    struct Case {
        const char* name;
        std::function<void(MmdbData&)> write;
        std::optional<Value> value;
    };
    // The size in the control byte decides how many bytes are read. Unsigned types take up to 8
    // bytes whatever their name says, and uint128 up to 16. Doubles need exactly 8 and floats
    // exactly 4. A short int32 is not sign-extended, so the single byte FF is 255 while four of
    // them are -1. For a boolean the size is itself the value, with 5 being true.
    const std::vector<Case> cases = {
        {"string", [](MmdbData& d) { d.string("héllo"); }, Value{std::string("héllo")}},
        {"long string", [](MmdbData& d) { d.string(std::string(70'000, 'z')); }, Value{std::string(70'000, 'z')}},
        {"double", [](MmdbData& d) { d.float64(-2.25); }, Value{-2.25}},
        {"double of 4 bytes", [](MmdbData& d) { d.control(3, 4), d.raw("abcd"); }, std::nullopt},
        {"float", [](MmdbData& d) { d.float32(0.5f); }, Value{0.5f}},
        {"float of 8 bytes", [](MmdbData& d) { d.control(15, 8), d.raw("abcdefgh"); }, std::nullopt},
        {"bytes", [](MmdbData& d) { d.byteString(std::string("\x00\xff", 2)); }, Value{GeoDatabase::Bytes{0, 255}}},
        {"uint16 of 8 bytes", [](MmdbData& d) { d.unsignedOf(5, 0x0102030405060708, 8); },
         Value{std::uint64_t{0x0102030405060708}}},
        {"uint16 of 0 bytes", [](MmdbData& d) { d.unsignedOf(5, 0, 0); }, Value{std::uint64_t{0}}},
        {"uint32 of 9 bytes", [](MmdbData& d) { d.control(6, 9), d.raw("123456789"); }, std::nullopt},
        {"uint64", [](MmdbData& d) { d.uint64(~0ULL); }, Value{~std::uint64_t{0}}},
        {"uint128 keeps its low 64 bits",
         [](MmdbData& d) {
             // The high half is written first and dropped, so only the second group of eight bytes
             // reaches the result.
             d.control(10, 16);
             d.bigEndian(0xAAAAAAAAAAAAAAAA, 8);
             d.bigEndian(0x1122334455667788, 8);
         },
         Value{std::uint64_t{0x1122334455667788}}},
        {"uint128 of 17 bytes", [](MmdbData& d) { d.control(10, 17), d.raw(std::string(17, 'a')); }, std::nullopt},
        {"int32 FF FF FF FF", [](MmdbData& d) { d.control(8, 4), d.bigEndian(0xFFFFFFFF, 4); },
         Value{std::int64_t{-1}}},
        {"int32 FF", [](MmdbData& d) { d.control(8, 1), d.bigEndian(0xFF, 1); }, Value{std::int64_t{255}}},
        {"int32 of 5 bytes", [](MmdbData& d) { d.control(8, 5), d.raw("12345"); }, std::nullopt},
        {"booleans", [](MmdbData& d) { d.array(3), d.boolean(false), d.boolean(true), d.control(14, 5); },
         Value{GeoDatabase::Array{false, true, true}}},
        {"other types consume no payload",
         [](MmdbData& d) {
             // The sizes 5, 0 and 3 must not be skipped as if bytes followed. If they were, the
             // integer after them would be lost and the array could not reach its fourth element.
             d.array(4);
             d.control(12, 5); // data cache container
             d.control(13, 0); // end marker
             d.control(200, 3);
             d.uint16(7);
         },
         Value{GeoDatabase::Array{GeoDatabase::Other{}, GeoDatabase::Other{}, GeoDatabase::Other{},
                                  std::uint64_t{7}}}},
        {"map with a key through a pointer",
         [](MmdbData& d) {
             // The first key is a pointer to offset 10, where "a" is placed after padding. Once
             // the target has been read, decoding must go on right behind the pointer and not
             // behind the target.
             d.map(2);
             d.pointer(10, 0);
             d.uint16(1);
             d.string("b");
             d.uint16(2);
             d.bytes.resize(10, 0);
             d.string("a");
         },
         Value{GeoDatabase::Map{{"a", std::uint64_t{1}}, {"b", std::uint64_t{2}}}}},
        {"a later duplicate key replaces the value",
         [](MmdbData& d) {
             d.map(3);
             d.string("a");
             d.uint16(1);
             d.string("b");
             d.uint16(2);
             d.string("a");
             d.uint16(3);
         },
         Value{GeoDatabase::Map{{"a", std::uint64_t{3}}, {"b", std::uint64_t{2}}}}},
        {"map with a key that is no string", [](MmdbData& d) { d.map(1), d.uint16(1), d.uint16(2); }, std::nullopt},
        {"pointer to a pointer",
         [](MmdbData& d) {
             // The value at 0 points to offset 2, which holds a pointer to the integer at 4.
             // Decoding follows one step and refuses a second, so a chain of pointers cannot form
             // a loop.
             d.pointer(2, 0);
             d.pointer(4, 0);
             d.uint16(5);
         },
         std::nullopt},
        {"pointer of size class 1",
         [](MmdbData& d) {
             // Size class 1 stores its offset less 2,048, so 3,000 is a target inside its range.
             d.pointer(3000, 1);
             d.bytes.resize(3000, 0);
             d.string("one");
         },
         Value{std::string("one")}},
        {"pointer of size class 2",
         [](MmdbData& d) {
             // Size class 2 begins at 526,336, which makes 600,000 a target inside its range.
             d.pointer(600'000, 2);
             d.bytes.resize(600'000, 0);
             d.string("two");
         },
         Value{std::string("two")}},
        {"pointer of size class 3",
         [](MmdbData& d) {
             d.pointer(8, 3);
             d.bytes.resize(8, 0);
             d.string("three");
         },
         Value{std::string("three")}},
        {"pointer past the data section", [](MmdbData& d) { d.pointer(4000, 1); }, std::nullopt},
        {"a map that points at itself",
         [](MmdbData& d) {
             // The value of "self" is the map at offset 0 again. No pointer leads to a pointer
             // here, so it takes the limits on depth and number of values to end the decoding.
             d.map(1);
             d.string("self");
             d.pointer(0, 0);
         },
         std::nullopt},
        {"31 nested maps", [](MmdbData& d) {
             // The deepest nesting that still decodes: 31 maps with an integer inside. One more
             // map, as in the next case, and the whole value is refused.
             for (int k = 0; k < 31; ++k) d.map(1), d.string("a");
             d.uint16(1);
         },
         nestedMaps(31)},
        {"32 nested maps", [](MmdbData& d) {
             for (int k = 0; k < 32; ++k) d.map(1), d.string("a");
             d.uint16(1);
         },
         std::nullopt},
        {"40 nested arrays", [](MmdbData& d) {
             for (int k = 0; k < 40; ++k) d.array(1);
             d.uint16(1);
         },
         std::nullopt},
        {"a huge map with nothing in it", [](MmdbData& d) { d.map((1u << 24) + 65'000); }, std::nullopt},
        {"a string longer than the data", [](MmdbData& d) { d.control(2, 1000), d.raw("short"); }, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeOne(c.write), c.value) << c.name;
}

TEST(GeoDatabaseDecoder, SpendsAtMostTenThousandValues) {
    // A map with n entries of a key and an integer each is 1 + 2n values; a
    // pointer and its target are two.
    auto decodeMap = [](int entries, int pointers) {
        // Builds a map with the given number of entries, of which the first few have a pointer to
        // one shared integer as their value. A pointer costs one value more than a plain integer,
        // which allows steps of one around the limit.
        MmdbData d;
        d.map(static_cast<std::uint64_t>(entries));
        std::vector<std::size_t> patches;
        for (int k = 0; k < entries; ++k) {
            d.string("k" + std::to_string(k));
            if (k < pointers) {
                patches.push_back(d.bytes.size());
                // The target is written after the map, so its offset is not known yet. Size class
                // 3 has a fixed length whatever the offset, which lets the final pointer be copied
                // over this one without moving anything.
                d.pointer(0, 3); // patched below
            } else {
                d.uint16(1);
            }
        }
        const auto target = d.uint16(9);
        for (auto at : patches) {
            MmdbData p;
            p.pointer(target, 3);
            std::copy(p.bytes.begin(), p.bytes.end(), d.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return withData(d).decodeData(0);
    };
    EXPECT_TRUE(decodeMap(4999, 0));  // 9,999 values
    EXPECT_TRUE(decodeMap(4999, 1));  // 10,000
    EXPECT_FALSE(decodeMap(4999, 2)); // 10,001
    EXPECT_FALSE(decodeMap(5000, 0)); // 10,001
    const auto decoded = decodeMap(4999, 1);
    ASSERT_TRUE(decoded && decoded->get<GeoDatabase::Map>());
    EXPECT_EQ(decoded->get<GeoDatabase::Map>()->at("k0"), Value{std::uint64_t{9}});

    // The same limit holds for a record a lookup decodes: a map of n entries
    // with a location is 5 + 2n values.
    MmdbWriter writer(4, 24);
    auto& d = writer.data;
    // With 4,998 entries the count is 5 + 9,996 = 10,001, one too many; with 4,997 it is 9,999.
    // The 5 is the outer map and the two keys and two numbers in the location.
    for (int entries : {4998, 4997}) {
        const auto at = d.map(static_cast<std::uint64_t>(entries));
        location(d, [&] { d.float64(1); }, [&] { d.float64(2); });
        // Counting starts at 1 because the location already is the first entry.
        for (int k = 1; k < entries; ++k) d.string("k" + std::to_string(k)), d.uint16(1);
        writer.insert(entries == 4998 ? "1.0.0.0/8" : "2.0.0.0/8", at);
    }
    const GeoDatabase database(writer.build());
    EXPECT_EQ(database.location("1.1.1.1"), std::nullopt);
    EXPECT_EQ(database.location("2.1.1.1"), (GeoLocation{1, 2, {}, {}, {}, {}}));
}

TEST(GeoDatabaseDecoder, StopsAtTheEndOfTheDataSection) {
    // A value that ends exactly at the metadata marker decodes; one byte more
    // and it does not.
    MmdbData fits;
    fits.string("abc");
    EXPECT_EQ(withData(fits).decodeData(0), Value{std::string("abc")});
    MmdbData cut;
    // The control byte promises four characters and only three follow. The decoder must not take
    // the missing one from the metadata marker behind the data.
    cut.control(2, 4);
    cut.raw("abc");
    EXPECT_EQ(withData(cut).decodeData(0), std::nullopt);
    MmdbData extended; // an extended type byte missing at the end
    // A type of 0 in the control byte says that the real type is in the next byte, which is not
    // there.
    extended.bytes = {0x00};
    EXPECT_EQ(withData(extended).decodeData(0), std::nullopt);
    MmdbData sizeBytes; // size bytes missing at the end
    // A size field of 30 means that two more bytes hold the size, and there is just one.
    sizeBytes.bytes = {0x40 | 30, 0x01};
    EXPECT_EQ(withData(sizeBytes).decodeData(0), std::nullopt);
    MmdbData pointerBytes;
    // The byte 0x28 opens a pointer of size class 1, which needs two more bytes; one is given.
    pointerBytes.bytes = {0x28, 0x00};
    EXPECT_EQ(withData(pointerBytes).decodeData(0), std::nullopt);
    // The string takes four bytes, so offset 4 is the end of the data and nothing starts there.
    EXPECT_EQ(withData(fits).decodeData(4), std::nullopt);
    // Adding the start of the data to this offset would wrap around in 64 bits, so the range must
    // be checked without relying on that sum.
    EXPECT_EQ(withData(fits).decodeData(~0ULL), std::nullopt);
}

TEST(GeoDatabaseValue, ComparesNumbersAsNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Floating-point rules apply: NaN differs from itself, also inside a map, and the two zeros
    // are equal. Values of different types differ even when the number is the same, as with the
    // unsigned and signed 1 below.
    EXPECT_NE(Value{nan}, Value{nan});
    EXPECT_EQ(Value{0.0}, Value{-0.0});
    EXPECT_EQ(Value{GeoDatabase::Other{}}, Value{GeoDatabase::Other{}});
    EXPECT_NE(Value{std::uint64_t{1}}, Value{std::int64_t{1}});
    EXPECT_NE((Value{GeoDatabase::Map{{"a", nan}}}), (Value{GeoDatabase::Map{{"a", nan}}}));
    EXPECT_EQ((Value{GeoDatabase::Array{1.0, std::string("x")}}), (Value{GeoDatabase::Array{1.0, std::string("x")}}));
}

TEST(GeoLocation, HashesEqualValuesAlike) {
    // The zeros are swapped between the two values. They compare equal while their bits differ, so
    // a hash taken from the raw bits would break the rule that equal keys hash alike.
    const GeoLocation a{0.0, -0.0, "City", {}, {}, "XX"};
    const GeoLocation b{-0.0, 0.0, "City", {}, {}, "XX"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<GeoLocation>{}(a), std::hash<GeoLocation>{}(b));
    // The same text stands in the region instead of the city. The hash must depend on which field
    // holds it.
    const GeoLocation c{0.0, 0.0, {}, "City", {}, "XX"};
    EXPECT_NE(a, c);
    EXPECT_NE(std::hash<GeoLocation>{}(a), std::hash<GeoLocation>{}(c));
}

// ---------------------------------------------------------------------------
// Opening.

MmdbWriter smallWriter(int ipVersion = 6, int recordSize = 24) {
    // Returns a writer by value with one network in it, so each test can alter its own copy.
    MmdbWriter writer(ipVersion, recordSize);
    writer.insert("1.0.0.0/8", writer.data.cityRecord(1, 2, "One"));
    return writer;
}

TEST(GeoDatabaseOpening, ReadsTheMetadata) {
    auto writer = smallWriter();
    const GeoDatabase database(writer.build());
    const GeoDatabase::Metadata expected{static_cast<std::int64_t>(writer.nodeCount()), 24, 6, "DBIP-City-Lite",
                                         Date::fromUnix(1'700'000'000)};
    EXPECT_EQ(database.metadata(), expected);
    // A node is two records, which at 24 bits each makes 6 bytes. The data begins after another 16
    // bytes of separator and ends where the metadata marker begins.
    EXPECT_EQ(database.treeSize(), static_cast<std::int64_t>(writer.nodeCount() * 6));
    EXPECT_EQ(database.dataStart(), database.treeSize() + 16);
    EXPECT_EQ(database.dataEnd(), static_cast<std::int64_t>(writer.body().size()));
}

TEST(GeoDatabaseOpening, RefusesBadMetadata) {
    using Fields = MmdbWriter::Metadata;
    struct Case {
        const char* name;
        std::function<void(Fields&)> change;
        GeoDatabase::OpenError error;
    };
    const auto notMaxMind = GeoDatabase::OpenError::notMaxMind();
    // Two kinds of refusal are kept apart. A record size or IP version that can be read but is not
    // handled is named in the error; fields that are missing, of the wrong type or out of range
    // make the file no MaxMind database. When two fields are bad, the node count is judged first,
    // then the record size, then the IP version.
    const std::vector<Case> cases = {
        {"record size 20", [](Fields& f) { MmdbWriter::set(f, "record_size", [](MmdbData& d) { d.uint16(20); }); },
         GeoDatabase::OpenError::unsupported("record size 20")},
        {"IP version 5", [](Fields& f) { MmdbWriter::set(f, "ip_version", [](MmdbData& d) { d.uint16(5); }); },
         GeoDatabase::OpenError::unsupported("IP version 5")},
        {"negative IP version",
         [](Fields& f) { MmdbWriter::set(f, "ip_version", [](MmdbData& d) { d.int32(-4); }); },
         GeoDatabase::OpenError::unsupported("IP version -4")},
        {"record size before IP version",
         [](Fields& f) {
             MmdbWriter::set(f, "record_size", [](MmdbData& d) { d.uint16(20); });
             MmdbWriter::set(f, "ip_version", [](MmdbData& d) { d.uint16(5); });
         },
         GeoDatabase::OpenError::unsupported("record size 20")},
        {"node count 0", [](Fields& f) { MmdbWriter::set(f, "node_count", [](MmdbData& d) { d.uint32(0); }); },
         notMaxMind},
        {"node count 0 before record size",
         [](Fields& f) {
             MmdbWriter::set(f, "node_count", [](MmdbData& d) { d.uint32(0); });
             MmdbWriter::set(f, "record_size", [](MmdbData& d) { d.uint16(20); });
         },
         notMaxMind},
        {"negative node count",
         [](Fields& f) { MmdbWriter::set(f, "node_count", [](MmdbData& d) { d.int32(-1); }); }, notMaxMind},
        {"node count missing", [](Fields& f) { MmdbWriter::erase(f, "node_count"); }, notMaxMind},
        {"record size missing", [](Fields& f) { MmdbWriter::erase(f, "record_size"); }, notMaxMind},
        {"IP version missing", [](Fields& f) { MmdbWriter::erase(f, "ip_version"); }, notMaxMind},
        {"node count as text",
         [](Fields& f) { MmdbWriter::set(f, "node_count", [](MmdbData& d) { d.string("3"); }); }, notMaxMind},
        {"node count as a double",
         [](Fields& f) { MmdbWriter::set(f, "node_count", [](MmdbData& d) { d.float64(3); }); }, notMaxMind},
        {"node count beyond signed 64 bits",
         [](Fields& f) { MmdbWriter::set(f, "node_count", [](MmdbData& d) { d.uint64(1ULL << 63); }); },
         notMaxMind},
        {"a tree whose size overflows",
         [](Fields& f) {
             // Multiplied by 24 bits in 64-bit arithmetic this count wraps to 24, so an unchecked
             // tree would seem to be 6 bytes long and fit the file.
             MmdbWriter::set(f, "node_count", [](MmdbData& d) { d.uint64((1ULL << 62) + 1); });
         },
         notMaxMind},
        {"a tree larger than the file",
         [](Fields& f) { MmdbWriter::set(f, "node_count", [](MmdbData& d) { d.uint32(1'000'000); }); }, notMaxMind},
    };
    for (const auto& c : cases) {
        // A fresh writer and fresh fields for each case keep one change from leaking into the
        // next.
        auto writer = smallWriter();
        auto fields = writer.standardMetadata();
        c.change(fields);
        EXPECT_EQ(openError(writer.build(fields)), c.error) << c.name;
    }

    // A tree that leaves no room for the separator before the marker.
    auto writer = smallWriter(6, 24);
    auto fields = writer.standardMetadata();
    const auto body = writer.body().size();
    // The division rounds down, so 10 to 15 bytes are left, in each case fewer than the 16 of the
    // separator.
    const auto nodes = (body - 10) / 6; // the tree ends 10 bytes before the marker
    MmdbWriter::set(fields, "node_count", [nodes](MmdbData& d) { d.uint32(nodes); });
    EXPECT_EQ(openError(writer.build(fields)), GeoDatabase::OpenError::notMaxMind());
    // Metadata that is not a map.
    auto image = writer.body();
    const auto mark = MmdbWriter::marker();
    image.insert(image.end(), mark.begin(), mark.end());
    // The marker is found and a value decodes behind it, yet a string cannot hold the metadata
    // fields.
    image.push_back(0x40 | 1); // a string of one byte
    image.push_back('x');
    EXPECT_EQ(openError(image), GeoDatabase::OpenError::notMaxMind());
}

TEST(GeoDatabaseOpening, OptionalMetadata) {
    auto writer = smallWriter();
    auto fields = writer.standardMetadata();
    // Type and build time are optional: without them the database opens, with an empty type and no
    // date. Lookups do not depend on either.
    MmdbWriter::erase(fields, "database_type");
    MmdbWriter::erase(fields, "build_epoch");
    const GeoDatabase bare(writer.build(fields));
    EXPECT_EQ(bare.metadata().databaseType, "");
    EXPECT_EQ(bare.metadata().built, std::nullopt);
    EXPECT_EQ(bare.location("1.2.3.4")->city, "One");

    // A type that is no string reads as empty and does not stop the opening. The build time may be
    // a signed number, so -10 gives a date before 1970.
    MmdbWriter::set(fields, "database_type", [](MmdbData& d) { d.uint16(1); });
    MmdbWriter::set(fields, "build_epoch", [](MmdbData& d) { d.int32(-10); });
    const GeoDatabase odd(writer.build(fields));
    EXPECT_EQ(odd.metadata().databaseType, "");
    EXPECT_EQ(odd.metadata().built, Date::fromUnix(-10));

    MmdbWriter::set(fields, "build_epoch", [](MmdbData& d) { d.string("1700000000"); });
    EXPECT_EQ(GeoDatabase(writer.build(fields)).metadata().built, std::nullopt);
    // The largest unsigned value does not fit a signed 64-bit time, so there is no date, where a
    // wrapped conversion would give -1.
    MmdbWriter::set(fields, "build_epoch", [](MmdbData& d) { d.uint64(~0ULL); });
    EXPECT_EQ(GeoDatabase(writer.build(fields)).metadata().built, std::nullopt);
}

TEST(GeoDatabaseOpening, FindsTheLastMarkerWithinTheLast128KiB) {
    auto writer = smallWriter();
    const auto image = writer.build();
    // Copies the image and puts filler behind the metadata, which moves the marker away from the
    // end of the file.
    auto withTail = [&](std::size_t bytes, std::uint8_t fill) {
        auto copy = image;
        copy.insert(copy.end(), bytes, fill);
        return copy;
    };
    // Metadata may be followed by anything as long as the marker is near the end.
    EXPECT_NO_THROW(GeoDatabase(withTail(100 * 1024, 0)));
    // With 200 KiB behind it the marker lies outside the searched 128 KiB, so the file is refused
    // although its content is intact.
    EXPECT_EQ(openError(withTail(200 * 1024, 0)), GeoDatabase::OpenError::notMaxMind());
    // The marker exactly at the edge of the span: the 14 bytes begin 131,072
    // bytes before the end.
    {
        // Encodes the metadata fields once more to learn their size. The 14 bytes of the marker
        // and this map are then taken off the filler, so that the marker begins exactly 131,072
        // bytes before the end; one byte more and it is out of reach.
        MmdbData meta;
        auto fields = writer.standardMetadata();
        meta.map(fields.size());
        for (auto& [key, write] : fields) meta.string(key), write(meta);
        const auto metadataSize = 14 + meta.bytes.size();
        EXPECT_NO_THROW(GeoDatabase(withTail(131'072 - metadataSize, 0)));
        EXPECT_EQ(openError(withTail(131'072 - metadataSize + 1, 0)), GeoDatabase::OpenError::notMaxMind());
    }
    // A marker after the real one counts, and what follows it is no map.
    auto fake = image;
    const auto mark = MmdbWriter::marker();
    fake.insert(fake.end(), mark.begin(), mark.end());
    // The byte 0x41 opens a string of one character. The last marker decides, and the reader does
    // not go back to the earlier, good one when this fails.
    fake.push_back(0x41);
    fake.push_back('x');
    EXPECT_EQ(openError(fake), GeoDatabase::OpenError::notMaxMind());
    // A marker inside the data section does not stop the search.
    MmdbWriter marked(4, 24);
    marked.insert("1.0.0.0/8", marked.data.cityRecord(1, 2, "One"));
    // This copy of the marker lies before the true one, so a search that keeps the last match
    // still ends at the metadata.
    marked.data.byteString(std::string(mark.begin(), mark.end()));
    const GeoDatabase database(marked.build());
    EXPECT_EQ(database.location("1.1.1.1")->city, "One");
    // Too short to hold a marker at all.
    EXPECT_EQ(openError({}), GeoDatabase::OpenError::notMaxMind());
    EXPECT_EQ(openError(std::vector<std::uint8_t>(mark.begin(), mark.end() - 1)),
              GeoDatabase::OpenError::notMaxMind());
    // A complete marker with nothing behind it: the metadata map is missing.
    EXPECT_EQ(openError(mark), GeoDatabase::OpenError::notMaxMind());
}

TEST(GeoDatabaseOpening, FromAFile) {
    test::TempDir dir;
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& image) {
        return dir.write(name, std::string(image.begin(), image.end()));
    };
    MmdbWriter first(4, 24);
    first.insert("1.0.0.0/8", first.data.cityRecord(1, 2, "Old"));
    // The second image differs in its record size as well as in the city, so its tree cannot be
    // read by the layout of the first.
    MmdbWriter second(4, 28);
    second.insert("1.0.0.0/8", second.data.cityRecord(1, 2, "New"));
    const auto path = write("db.mmdb", first.build());
    const auto next = write("next.mmdb", second.build());

    const GeoDatabase old(path);
    EXPECT_EQ(old.location("1.1.1.1")->city, "Old");
    // A new database takes the place of the old by rename; the open one keeps
    // reading its own image.
    std::filesystem::rename(next, path);
    EXPECT_EQ(old.location("1.1.1.1")->city, "Old");
    EXPECT_EQ(GeoDatabase(path).location("1.1.1.1")->city, "New");

    // A path that cannot be read as a regular file raises a filesystem error. An OpenError is kept
    // for files that were read and hold no database, as with the empty one below.
    EXPECT_THROW(GeoDatabase(dir.path() / "missing.mmdb"), std::filesystem::filesystem_error);
    EXPECT_THROW(GeoDatabase(dir.path()), std::filesystem::filesystem_error);
    const auto fifo = dir.path() / "fifo";
    // Opening a FIFO for reading normally blocks until someone writes to it, so a reader that did
    // not refuse it would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The braces matter: GeoDatabase(fifo) as a statement would declare a variable named fifo and
    // not open the path.
    EXPECT_THROW(GeoDatabase{fifo}, std::filesystem::filesystem_error);
    EXPECT_THROW(GeoDatabase(dir.write("empty.mmdb", "")), GeoDatabase::OpenError);
}

// ---------------------------------------------------------------------------
// Hostile files: an error or an absent answer, never a crash or a hang.

void lookAround(const GeoDatabase& database) {
    // Results are thrown away, as it is enough that every lookup returns. The list covers both
    // families, both ends of the IPv4 range and a mapped address, so that the walk takes different
    // branches of the tree.
    static const char* addresses[] = {"1.1.1.1",   "8.8.8.8",    "255.255.255.255", "0.0.0.0", "10.1.2.3",
                                      "::1",       "2001:db8::1", "ffff::",          "::ffff:1.1.1.1"};
    for (const char* address : addresses) {
        (void)database.location(address);
        (void)database.record(address);
    }
}

TEST(GeoDatabaseHostile, BrokenTrees) {
    MmdbWriter writer(6, 32);
    writer.insert("1.0.0.0/8", writer.data.cityRecord(1, 2, "One"));
    writer.insert("2001::/16", writer.data.cityRecord(3, 4, "Two"));
    // The count is taken after the insertions, as every record value from here on is judged
    // against the final number of nodes.
    const auto count = static_cast<std::uint32_t>(writer.nodeCount());
    // Records past the data section, between the tree and the data, into the
    // separator, and back to the root (a loop).
    writer.setRawRecord(0, 1, 0xFFFFFFFF);
    const GeoDatabase outside(writer.build());
    EXPECT_EQ(outside.location("8000::1"), std::nullopt);
    EXPECT_EQ(outside.location("1.1.1.1")->city, "One");
    // Values from the node count up to 15 above it fall into the separator and point at no data.
    writer.setRawRecord(0, 1, count + 5);
    EXPECT_EQ(GeoDatabase(writer.build()).location("8000::1"), std::nullopt);
    // The branch leads back to the root. A lookup uses one bit of the address per step, so even
    // the all-ones address ends after 128 steps, still on a node and without a record.
    writer.setRawRecord(0, 1, 0);
    const GeoDatabase loop(writer.build());
    EXPECT_EQ(loop.location("8000::1"), std::nullopt);
    EXPECT_EQ(loop.location("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), std::nullopt);
    // The IPv4 start taken through a loop of left records.
    writer.setRawRecord(0, 0, 0);
    const GeoDatabase leftLoop(writer.build());
    EXPECT_EQ(leftLoop.ipv4Start(), 0);
    EXPECT_EQ(leftLoop.location("1.1.1.1"), std::nullopt);
}

TEST(GeoDatabaseHostile, RandomBytes) {
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i) {
        std::vector<std::uint8_t> image(random() % 4000);
        for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
        // Bytes without a marker are turned away early. Every second image gets one in its middle,
        // so that the metadata decoder has to deal with random input.
        if (i % 2) {
            // Random bytes around a marker and a random metadata map.
            const auto mark = MmdbWriter::marker();
            image.insert(image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2), mark.begin(), mark.end());
        }
        // OpenError is the one exception allowed here; any other that escapes fails the test.
        try {
            lookAround(GeoDatabase(image));
        } catch (const GeoDatabase::OpenError&) {
        }
    }
}

TEST(GeoDatabaseHostile, DamagedDatabases) {
    MmdbWriter writer(6, 28);
    for (int i = 0; i < 40; ++i) {
        const auto at = writer.data.cityRecord(i, i, "City " + std::to_string(i), "Region", "Country", "CC");
        writer.insert(std::to_string(i + 1) + ".0.0.0/8", at);
        // The IPv6 network gets a pointer to the record as its data, not the record itself, so
        // damage can strike pointers that lookups follow.
        writer.insert("2001:" + std::to_string(i) + "::/32", writer.data.pointer(at));
    }
    writer.aliasIPv4Mapped();
    const auto image = writer.build();
    std::mt19937 random(11);
    int opened = 0;
    for (int i = 0; i < 1200; ++i) {
        auto damaged = image;
        // One to eight bytes are changed. The XOR value is between 1 and 255 and never 0, so each
        // hit alters the byte it strikes.
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < flips; ++k)
            damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        // Every tenth image is also cut to a random length, which may be 0.
        if (i % 10 == 0) damaged.resize(random() % damaged.size());
        try {
            const GeoDatabase database(damaged);
            ++opened;
            lookAround(database);
            // These addresses belong to the written networks, so the lookups get past the tree and
            // into the damaged data.
            for (int k = 0; k < 40; ++k) (void)database.location(std::to_string(k + 1) + ".2.3.4");
        } catch (const GeoDatabase::OpenError&) {
        }
    }
    // If nearly all images failed to open, the lookups would go untested. More than a third of the
    // 1,200 must open for this test to mean something.
    EXPECT_GT(opened, 400);
}

TEST(GeoDatabase, LooksUpFromManyThreadsAtOnce) {
    MmdbWriter writer(6, 24);
    for (int i = 0; i < 200; ++i)
        writer.insert(std::to_string(i) + ".0.0.0/8", writer.data.cityRecord(i * 0.25, i * 0.5, std::to_string(i)));
    const GeoDatabase database(writer.build());
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
        // The start t is copied because the loop changes it while threads run. The database is
        // shared by reference without a lock, and joining before the end of the test keeps it
        // alive long enough.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Steps of 3 from starts 0 to 2 cover all 200 networks between them. The fourth
                // thread starts at 3 and repeats the first one's addresses, so the same records
                // are read at the same time.
                for (int i = t; i < 200; i += 3) {
                    const auto place = database.location(std::to_string(i) + ".9.9.9");
                    // Failures are counted in an atomic, since several threads may add to it at
                    // once, and judged after the join.
                    if (!place || place->city != std::to_string(i)) ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(GeoDatabase, RecordIsTheWholeDecodedMap) {
    MmdbWriter writer(4, 24);
    auto& d = writer.data;
    const auto at = d.map(3);
    d.string("bytes");
    d.byteString("ab");
    d.string("list");
    d.array(2);
    d.boolean(true);
    d.int32(-3);
    d.string("location");
    // An empty location is a proper value, so the record decodes in full while location() finds no
    // coordinates in it.
    d.map(0);
    writer.insert("1.0.0.0/8", at);
    writer.insert("2.0.0.0/8", d.string("not a map"));
    const GeoDatabase database(writer.build());
    const Value expected = GeoDatabase::Map{
        {"bytes", GeoDatabase::Bytes{'a', 'b'}},
        {"list", GeoDatabase::Array{true, std::int64_t{-3}}},
        {"location", GeoDatabase::Map{}},
    };
    EXPECT_EQ(database.record("1.2.3.4"), expected);
    EXPECT_EQ(database.location("1.2.3.4"), std::nullopt);
    EXPECT_EQ(database.record("2.2.3.4"), std::nullopt);
    EXPECT_EQ(database.record("3.2.3.4"), std::nullopt);
}

} // namespace
} // namespace tavrick
