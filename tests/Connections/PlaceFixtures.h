#pragma once

// Places for the connections map's tests, pictures and benchmarks: a
// location database in the geolocation format written on the spot, and the
// traffic of a few processes to its cities.

#include "../NetworkDiagnostics/MaxMindWriter.h"

#include "Models/Network/TrafficMonitor.h"
#include "NetworkDiagnostics/AddressScope.h"
#include "NetworkDiagnostics/GeoDatabase.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrick::test {

struct FixtureCity {
    const char* city;
    const char* region;
    const char* country;
    double latitude;
    double longitude;
};

// Sixty cities on every continent; the first is where the fixture machine is.
inline const std::vector<FixtureCity>& fixtureCities() {
    static const std::vector<FixtureCity> cities = {
        {"Frankfurt am Main", "Hesse", "Germany", 50.11, 8.68},
        {"Ashburn", "Virginia", "United States", 39.04, -77.49},
        {"San Jose", "California", "United States", 37.34, -121.89},
        {"Amsterdam", "North Holland", "Netherlands", 52.37, 4.90},
        {"London", "England", "United Kingdom", 51.51, -0.13},
        {"Dublin", "Leinster", "Ireland", 53.35, -6.26},
        {"Paris", "Île-de-France", "France", 48.86, 2.35},
        {"Stockholm", "Stockholm", "Sweden", 59.33, 18.07},
        {"Tokyo", "Tokyo", "Japan", 35.68, 139.69},
        {"Singapore", "", "Singapore", 1.35, 103.82},
        {"Sydney", "New South Wales", "Australia", -33.87, 151.21},
        {"São Paulo", "São Paulo", "Brazil", -23.55, -46.63},
        {"Mumbai", "Maharashtra", "India", 19.08, 72.88},
        {"Johannesburg", "Gauteng", "South Africa", -26.20, 28.05},
        {"Seattle", "Washington", "United States", 47.61, -122.33},
        {"Chicago", "Illinois", "United States", 41.88, -87.63},
        {"Dallas", "Texas", "United States", 32.78, -96.80},
        {"Toronto", "Ontario", "Canada", 43.65, -79.38},
        {"Montreal", "Quebec", "Canada", 45.50, -73.57},
        {"Mexico City", "Mexico City", "Mexico", 19.43, -99.13},
        {"Bogotá", "Bogotá D.C.", "Colombia", 4.71, -74.07},
        {"Santiago", "Santiago Metropolitan", "Chile", -33.45, -70.67},
        {"Buenos Aires", "Buenos Aires", "Argentina", -34.60, -58.38},
        {"Lima", "Lima", "Peru", -12.05, -77.04},
        {"Madrid", "Madrid", "Spain", 40.42, -3.70},
        {"Milan", "Lombardy", "Italy", 45.46, 9.19},
        {"Zurich", "Zurich", "Switzerland", 47.38, 8.54},
        {"Vienna", "Vienna", "Austria", 48.21, 16.37},
        {"Warsaw", "Masovia", "Poland", 52.23, 21.01},
        {"Helsinki", "Uusimaa", "Finland", 60.17, 24.94},
        {"Oslo", "Oslo", "Norway", 59.91, 10.75},
        {"Istanbul", "Istanbul", "Turkey", 41.01, 28.98},
        {"Moscow", "Moscow", "Russia", 55.76, 37.62},
        {"Dubai", "Dubai", "United Arab Emirates", 25.20, 55.27},
        {"Tel Aviv", "Tel Aviv", "Israel", 32.09, 34.78},
        {"Cairo", "Cairo", "Egypt", 30.04, 31.24},
        {"Lagos", "Lagos", "Nigeria", 6.52, 3.38},
        {"Nairobi", "Nairobi", "Kenya", -1.29, 36.82},
        {"Cape Town", "Western Cape", "South Africa", -33.92, 18.42},
        {"Hong Kong", "", "Hong Kong", 22.32, 114.17},
        {"Seoul", "Seoul", "South Korea", 37.57, 126.98},
        {"Osaka", "Osaka", "Japan", 34.69, 135.50},
        {"Taipei", "Taipei", "Taiwan", 25.03, 121.57},
        {"Jakarta", "Jakarta", "Indonesia", -6.21, 106.85},
        {"Bangkok", "Bangkok", "Thailand", 13.76, 100.50},
        {"Chennai", "Tamil Nadu", "India", 13.08, 80.27},
        {"Melbourne", "Victoria", "Australia", -37.81, 144.96},
        {"Auckland", "Auckland", "New Zealand", -36.85, 174.76},
        {"Honolulu", "Hawaii", "United States", 21.31, -157.86},
        {"Anchorage", "Alaska", "United States", 61.22, -149.90},
        {"Reykjavík", "Capital Region", "Iceland", 64.15, -21.94},
        {"Lisbon", "Lisbon", "Portugal", 38.72, -9.14},
        {"Athens", "Attica", "Greece", 37.98, 23.73},
        {"Bucharest", "Bucharest", "Romania", 44.43, 26.10},
        {"Kyiv", "Kyiv", "Ukraine", 50.45, 30.52},
        {"Riyadh", "Riyadh", "Saudi Arabia", 24.71, 46.68},
        {"Karachi", "Sindh", "Pakistan", 24.86, 67.01},
        {"Manila", "Metro Manila", "Philippines", 14.60, 120.98},
        {"Perth", "Western Australia", "Australia", -31.95, 115.86},
        {"Suva", "Central", "Fiji", -18.14, 178.44},
    };
    return cities;
}

// An address of the fixture city `index` (its own /16, in 20.0.0.0 onwards).
inline std::string cityAddress(std::size_t index, int host = 1) {
    return std::to_string(20 + index) + ".1." + std::to_string(host / 250) + "." + std::to_string(1 + host % 250);
}
// The IPv6 network 2a00:1450::/32 lies in the second city.
inline std::string cityAddress6(int host = 1) { return "2a00:1450::" + std::to_string(host); }

// A location database of the fixture cities, plus `extra` networks at
// latitude and longitude of its own (each a /24 of 100.x.y.0 mapped to a
// grid). An address outside them (8.8.8.8, 90.0.0.1) has no location.
inline std::vector<std::uint8_t> fixtureDatabase(int extra = 0) {
    MmdbWriter writer(6, 24);
    const auto& cities = fixtureCities();
    for (std::size_t i = 0; i < cities.size(); ++i) {
        const FixtureCity& c = cities[i];
        const std::uint32_t record = writer.data.cityRecord(c.latitude, c.longitude, c.city, c.region, c.country, "XX");
        writer.insert(std::to_string(20 + i) + ".1.0.0/16", record);
    }
    writer.insert("2a00:1450::/32", writer.data.cityRecord(cities[1].latitude, cities[1].longitude, cities[1].city,
                                                           cities[1].region, cities[1].country, "US"));
    for (int i = 0; i < extra; ++i) {
        const double latitude = -80 + (i / 160) * 0.25;
        const double longitude = -179.5 + (i % 160) * 2.2;
        writer.insert("101." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24",
                      writer.data.cityRecord(latitude, longitude, "Grid " + std::to_string(i)));
    }
    writer.aliasIPv4Mapped();
    return writer.build(writer.standardMetadata("DBIP-City-Lite", 1'760'000'000));
}

inline std::string gridAddress(int i) { return "101." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".9"; }

// Writes the database where the geolocation model of `folder` looks for it.
inline void writeFixtureDatabase(const std::filesystem::path& folder, int extra = 0) {
    const std::vector<std::uint8_t> image = fixtureDatabase(extra);
    std::ofstream out(folder / GeoDatabase::fileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

inline TrafficMonitor::Connection fixtureConnection(int number, const std::string& remote, std::uint16_t port,
                                                    double in, double out,
                                                    TransportProtocol transport = TransportProtocol::tcp) {
    TrafficMonitor::Connection c;
    c.id = "c" + std::to_string(number);
    c.transport = transport;
    c.local = Endpoint{remote.find(':') != std::string::npos ? "fd00::2" : "192.168.1.20",
                       static_cast<std::uint16_t>(40000 + number % 20000)};
    c.remote = Endpoint{remote, port};
    c.state = transport == TransportProtocol::tcp ? std::optional<std::string>("Established") : std::nullopt;
    c.inPerSecond = in;
    c.outPerSecond = out;
    // Bytes so far as if the rate had held for ten minutes; a rate that is
    // not a number (some tests give one on purpose) has counted none.
    const auto bytesAt = [](double rate) {
        return std::isfinite(rate) && rate > 0 ? static_cast<std::uint64_t>(rate * 600) : std::uint64_t{0};
    };
    c.bytesIn = bytesAt(in);
    c.bytesOut = bytesAt(out);
    c.scope = addressScopeOf(remote);
    return c;
}

// About 200 connections of eight processes to the sixty cities, a few of
// them idle, plus connections the map leaves off: to the local network, to
// this machine, to addresses the database does not know, and listeners.
inline std::vector<TrafficMonitor::ProcessTraffic> fixtureProcesses(std::size_t connections = 200) {
    static const char* const names[] = {"firefox", "thunderbird", "syncthing", "steam",
                                        "spotify", "signal-desktop", "dropbox", "apt"};
    std::vector<TrafficMonitor::ProcessTraffic> processes;
    for (int p = 0; p < 8; ++p) {
        TrafficMonitor::ProcessTraffic process;
        process.pid = 1200 + p * 37;
        process.name = names[p];
        process.path = "/usr/bin/" + process.name;
        processes.push_back(process);
    }
    const std::size_t cityCount = fixtureCities().size();
    for (std::size_t i = 0; i < connections; ++i) {
        // Busier the nearer a city is to the front, so markers of all sizes show.
        const std::size_t city = (i * 7 + i / cityCount) % cityCount;
        const double weight = 1.0 / (1 + static_cast<double>(city) * 0.35);
        const double in = i % 11 == 3 ? 0 : 40'000 * weight * (1 + static_cast<double>(i % 5));
        const double out = i % 4 == 1 ? in * 1.6 : in * 0.2;
        const std::string address = i % 23 == 5 ? cityAddress6(static_cast<int>(i)) : cityAddress(city, static_cast<int>(i));
        processes[i % 8].connections.push_back(
            fixtureConnection(static_cast<int>(i), address, i % 3 == 0 ? 443 : (i % 3 == 1 ? 993 : 22000), in, out));
    }
    int n = 10'000;
    processes[0].connections.push_back(fixtureConnection(n++, "192.168.1.1", 53, 200, 100, TransportProtocol::udp));
    processes[2].connections.push_back(fixtureConnection(n++, "192.168.1.31", 22000, 9000, 12000));
    processes[2].connections.push_back(fixtureConnection(n++, "fe80::1c2a:ff:fe00:1", 22000, 10, 10));
    processes[3].connections.push_back(fixtureConnection(n++, "127.0.0.1", 27060, 100, 100));
    processes[3].connections.push_back(fixtureConnection(n++, "::1", 27060, 100, 100));
    processes[4].connections.push_back(fixtureConnection(n++, "90.0.0.1", 4070, 3000, 200));
    processes[4].connections.push_back(fixtureConnection(n++, "8.8.8.8", 443, 500, 300));
    TrafficMonitor::Connection listener = fixtureConnection(n++, "0.0.0.0", 0, 0, 0);
    listener.remote = Endpoint{};
    listener.local = Endpoint{"0.0.0.0", 22000};
    listener.scope.reset();
    listener.isListener = true;
    listener.state = "Listen";
    processes[2].connections.push_back(listener);
    return processes;
}

} // namespace tavrick::test
