// Lookups per second in a city database of a million networks, with records
// shaped like a real city database's (names in several languages, shared
// country and continent maps reached through pointers).

#include "NetworkDiagnostics/GeoDatabase.h"

#include "../tests/NetworkDiagnostics/MaxMindWriter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using tavrick::GeoDatabase;
using tavrick::test::MmdbData;
using tavrick::test::MmdbWriter;

// Eight entries, the count namesMap announces to the writer: change both together.
const char* const languages[] = {"de", "en", "es", "fr", "ja", "pt-BR", "ru", "zh-CN"};

// Writes one name in every language and returns the map's position, for later records to point at
// instead of repeating the names.
std::uint32_t namesMap(MmdbData& d, const std::string& name) {
    const auto at = d.map(8);
    for (const char* language : languages) {
        d.string(language);
        d.string(name + " (" + language + ")");
    }
    return at;
}

// The addresses are formatted to text beforehand, so that making them is not timed.
struct Fixture {
    std::unique_ptr<GeoDatabase> database;
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    std::size_t networks = 0;
};

// Built once, at the first call, and shared by the benchmarks that use it. They call it before
// their timed loops, so the long build stays out of the figures.
const Fixture& fixture() {
    static const Fixture made = [] {
        Fixture f;
        // A fixed seed gives the same networks and addresses on each run, so runs can be compared.
        std::mt19937 random(42);
        MmdbWriter writer(6, 28);
        auto& d = writer.data;

        std::vector<std::uint32_t> continents, cities;
        for (int k = 0; k < 7; ++k) continents.push_back(namesMap(d, "Continent " + std::to_string(k)));
        std::vector<std::uint32_t> countryNames, countryRecords;
        for (int k = 0; k < 200; ++k) countryNames.push_back(namesMap(d, "Country " + std::to_string(k)));
        // The names were written in the loop before, because a pointer needs the position of
        // something already written.
        for (int k = 0; k < 200; ++k) {
            const auto at = d.map(3);
            d.string("iso_code");
            // Two letters counted in base 26: k = 0 gives AA, 27 gives BB and 199 gives HR, so the
            // 200 codes are distinct.
            d.string(std::string{char('A' + k / 26 % 26), char('A' + k % 26)});
            d.string("is_in_european_union");
            d.boolean(k % 5 == 0);
            d.string("names");
            d.pointer(countryNames[static_cast<std::size_t>(k)]);
            countryRecords.push_back(at);
        }
        for (int k = 0; k < 10'000; ++k) {
            // Five counts the outer keys only: city, continent, country, location and
            // subdivisions. Each nested map or array announces its own size, and a count that
            // differs from what follows would garble the record.
            const auto at = d.map(5);
            d.string("city");
            d.map(1);
            d.string("names");
            d.map(1);
            d.string("en");
            d.string("City " + std::to_string(k));
            d.string("continent");
            d.pointer(continents[static_cast<std::size_t>(k) % continents.size()]);
            d.string("country");
            d.pointer(countryRecords[static_cast<std::size_t>(k) % countryRecords.size()]);
            d.string("location");
            d.map(2);
            d.string("latitude");
            // Latitudes run from -60 to 59.9 and longitudes from -170 to 169.9. City 1500 lies at
            // -30, -20.
            d.float64(-60 + (k % 1200) * 0.1);
            d.string("longitude");
            d.float64(-170 + (k % 3400) * 0.1);
            d.string("subdivisions");
            d.array(1);
            d.map(1);
            d.string("names");
            d.map(1);
            d.string("en");
            d.string("Region " + std::to_string(k % 500));
            cities.push_back(at);
        }

        // 800,000 IPv4 /24 networks and 200,000 IPv6 /48 networks.
        std::set<std::uint32_t> slash24;
        while (slash24.size() < 800'000) slash24.insert(static_cast<std::uint32_t>(random()) & 0xFFFFFF00u);
        for (const auto network : slash24) {
            char text[40];
            std::snprintf(text, sizeof text, "%u.%u.%u.0/24", network >> 24, (network >> 16) & 255,
                          (network >> 8) & 255);
            // A million networks share 10,000 city records, about a hundred each.
            writer.insert(text, cities[random() % cities.size()]);
        }
        // A network is kept as its first 48 bits: a first group from 2000 to 3fff, then 32 random
        // bits. 0x200112345678 becomes 2001:1234:5678::/48.
        std::set<std::uint64_t> slash48;
        while (slash48.size() < 200'000) slash48.insert((0x2000ULL | (random() & 0x1FFF)) << 32 | random());
        for (const auto network : slash48) {
            char text[64];
            std::snprintf(text, sizeof text, "%x:%x:%x::/48", unsigned(network >> 32), unsigned(network >> 16) & 0xFFFF,
                          unsigned(network) & 0xFFFF);
            writer.insert(text, cities[random() % cities.size()]);
        }
        writer.aliasIPv4Mapped();
        f.networks = slash24.size() + slash48.size();
        f.database = std::make_unique<GeoDatabase>(writer.build());

        // Addresses to look up: half inside written networks, half anywhere.
        std::vector<std::uint32_t> inside(slash24.begin(), slash24.end());
        // Odd k takes a written network and a random last byte. Even k takes any address, of which
        // about 1 in 21 still falls in a written network (800,000 of 16,777,216). The count,
        // 65,536, lets the benchmarks wrap their index with a mask.
        for (int k = 0; k < 65'536; ++k) {
            const std::uint32_t address =
                k % 2 ? inside[random() % inside.size()] | (random() & 255) : static_cast<std::uint32_t>(random());
            char text[20];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                          address & 255);
            f.ipv4.emplace_back(text);
        }
        std::vector<std::uint64_t> inside6(slash48.begin(), slash48.end());
        // Unlike the IPv4 list, each address here lies inside a written network: a random IPv6
        // address would almost never hit one.
        for (int k = 0; k < 65'536; ++k) {
            const auto network = inside6[random() % inside6.size()];
            char text[64];
            std::snprintf(text, sizeof text, "%x:%x:%x:%x::%x", unsigned(network >> 32),
                          unsigned(network >> 16) & 0xFFFF, unsigned(network) & 0xFFFF,
                          unsigned(random()) & 0xFFFF, unsigned(random()) & 0xFFFF);
            f.ipv6.emplace_back(text);
        }
        return f;
    }();
    return made;
}

// Shared by the IPv4, IPv6 and threaded benchmarks. The counters are local, so threads share only
// the fixture, which they just read.
void lookups(benchmark::State& state, const std::vector<std::string>& addresses) {
    const auto& database = *fixture().database;
    std::size_t k = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        // The mask takes index 65,536 back to 0 without a division; it needs a list of at least
        // 65,536 addresses.
        const auto place = database.location(addresses[k++ & 0xFFFF]);
        found += place.has_value();
        benchmark::DoNotOptimize(place);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The share of lookups that gave a place, from 0 to 1 for one thread: a check that the
    // benchmark really finds records.
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
    state.counters["networks"] = static_cast<double>(fixture().networks);
}

void BM_LookupIPv4(benchmark::State& state) { lookups(state, fixture().ipv4); }

// A database small enough to stay in the processor's caches: what a lookup
// costs apart from waiting for memory.
void BM_LookupSmallDatabase(benchmark::State& state) {
    // Static, since the library may call the function several times while it settles the number of
    // iterations; the database is built only at the first.
    static const GeoDatabase database = [] {
        MmdbWriter writer(6, 24);
        for (int k = 0; k < 1000; ++k) {
            const auto at = writer.data.cityRecord(k * 0.05, k * 0.1, "City " + std::to_string(k), "Region",
                                                   "Country", "CC");
            writer.insert(std::to_string(k % 224) + "." + std::to_string(k / 224) + ".0.0/16", at);
        }
        return GeoDatabase(writer.build());
    }();
    static const std::vector<std::string> addresses = [] {
        std::vector<std::string> made;
        std::mt19937 random(7);
        for (int k = 0; k < 65'536; ++k) {
            // The same split as in the database above, so each address falls in one of its
            // networks; the two must change together.
            const int network = static_cast<int>(random() % 1000);
            made.push_back(std::to_string(network % 224) + "." + std::to_string(network / 224) + "." +
                           std::to_string(random() % 256) + "." + std::to_string(random() % 256));
        }
        return made;
    }();
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(database.location(addresses[k++ & 0xFFFF]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
void BM_LookupIPv6(benchmark::State& state) { lookups(state, fixture().ipv6); }

void BM_LookupIPv4Threads(benchmark::State& state) { lookups(state, fixture().ipv4); }

// Walks the same IPv4 addresses as BM_LookupIPv4 but calls record() instead of location(), so the
// two times can be set side by side.
void BM_Record(benchmark::State& state) {
    const auto& f = fixture();
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f.database->record(f.ipv4[k++ & 0xFFFF]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_LookupSmallDatabase);
BENCHMARK(BM_LookupIPv4);
BENCHMARK(BM_LookupIPv6);
// Four threads read one database at once. Real time makes the rate that of the wall clock, not of
// the processor time the threads use.
BENCHMARK(BM_LookupIPv4Threads)->Threads(4)->UseRealTime();
BENCHMARK(BM_Record);

} // namespace

BENCHMARK_MAIN();
