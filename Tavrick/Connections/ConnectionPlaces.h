#pragma once

#include "History/Network/ConnectionFlow.h"
#include "Models/Network/TrafficMonitor.h"
#include "NetworkDiagnostics/GeoLocation.h"
#include "NetworkDiagnostics/TransportProtocol.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

class GeoModel;
class HostNames;

// Where a group of connections goes: every connection whose location rounds
// to the same tenth of a degree in latitude and longitude.
struct MapPlace {
    struct Connection {
        std::string id;
        std::string process;
        std::optional<std::string> iconPath;
        std::string address;
        std::optional<std::string> host;
        std::optional<std::string> service;
        double inRate = 0;  // bytes per second
        double outRate = 0; // bytes per second

        double rate() const { return inRate + outRate; }
        // "process to address (host)", for the connection's row.
        QString tooltip() const;
        bool operator==(const Connection&) const = default;
    };

    // "%.1f,%.1f" of latitude and longitude, the same in every locale.
    std::string id;
    // Of the first connection met; later ones do not move the place.
    GeoLocation location;
    std::vector<Connection> connections;

    double inRate() const;
    double outRate() const;
    double totalRate() const { return inRate() + outRate(); }
    // City, else region, else country, else "Unknown".
    QString name() const;
    // "region, country" without what is missing or repeats the city.
    QString subtitle() const;
    // Distinct process names, busiest first, equal ones by name.
    QStringList processNames() const;
    // The connections busiest first (stable).
    std::vector<Connection> connectionsInOrder() const;

    bool operator==(const MapPlace&) const = default;

    static std::string key(double latitude, double longitude);
};

struct PlaceGrouping {
    std::vector<MapPlace> places;
    // Left off because they go to this machine's own networks.
    int onNetworks = 0;
    // Internet connections the database does not place.
    int unplaced = 0;
};

// Grouping connections into places, for the map of where they go.
namespace ConnectionMap {

// The well-known service name of a port; ServiceNames::name unless a test
// gives its own table.
using ServiceLookup = std::function<std::optional<std::string>(std::uint16_t port, TransportProtocol transport)>;
ServiceLookup systemServices();

// Recorded flows of a span `seconds` long (1 when shorter); `paths` maps app
// names to their executables.
PlaceGrouping places(const std::vector<ConnectionFlow>& flows, const std::map<std::string, std::string>& paths,
                     const std::string& search, GeoModel& geo, double seconds,
                     const ServiceLookup& services = systemServices());

// The traffic monitor's live connections.
PlaceGrouping livePlaces(const std::vector<TrafficMonitor::ProcessTraffic>& processes, const std::string& search,
                         HostNames& hostNames, GeoModel& geo, const ServiceLookup& services = systemServices());

// The sentence under the map about what it leaves off; empty for none.
QString footnote(int onNetworks, int unplaced);

// The search text trimmed of spaces and tabs and lower-cased; empty: no filter.
QString normalizedSearch(const std::string& search);
// Whether `text`, lower-cased, contains the normalised `query`.
bool matches(const std::string& text, const QString& query);

// Places in order: busiest first, then more connections first (stable).
void sortPlaces(std::vector<MapPlace>& places);

// A rate that is safe to compare: not a number counts as 0.
inline double sortableRate(double rate) { return rate == rate ? rate : 0; }

} // namespace ConnectionMap

} // namespace tavrick
