/*
 * Groups network connections into places on the map: those whose coordinates agree to a tenth of a
 * degree share one place. Recorded flows and live sockets enter by separate functions that follow
 * the same path: filter by the search, count what is on local networks or cannot be placed, gather
 * the rest in a table and sort it busiest first. A place stores its connections but no totals, and
 * works out its rates, names and order from them when asked. The two counts become the footnote
 * under the map.
 */
#include "Connections/ConnectionPlaces.h"

#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "NetworkDiagnostics/AddressScope.h"
#include "NetworkDiagnostics/ServiceNames.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace tavrick {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// An empty string counts as missing, so the place names fall through to the next field.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Where places gather while connections are grouped: the key table keeps
// grouping linear in the number of connections.
class PlaceTable {
public:
    // The table holds positions rather than pointers, because the vector moves its elements as it
    // grows. The first connection with a key gives the place its location: 52.52 and 52.48 both
    // round to 52.5, and with equal longitudes the marker stands wherever the first of them was.
    void add(const GeoLocation& location, MapPlace::Connection connection) {
        std::string key = MapPlace::key(location.latitude, location.longitude);
        auto [it, inserted] = index_.try_emplace(key, places_.size());
        if (inserted) places_.push_back(MapPlace{std::move(key), location, {}});
        places_[it->second].connections.push_back(std::move(connection));
    }
    // Ends the table's use: the index would still point at places that have moved out.
    std::vector<MapPlace> take() { return std::move(places_); }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<MapPlace> places_;
};

// A location that can stand on the map: the database refuses others, but a
// cached answer is checked once more before it becomes a key.
bool placeable(const std::optional<GeoLocation>& location) {
    // The limits themselves are allowed. They also bound the length of a key, since fixed notation
    // writes out each digit of a huge number.
    return location && std::isfinite(location->latitude) && std::isfinite(location->longitude) &&
           std::abs(location->latitude) <= 90 && std::abs(location->longitude) <= 180;
}

} // namespace

// One decimal is kept, so 48.8566 and 2.3522 give "48.9,2.4". Within the limits of placeable the
// longest key is "-90.0,-180.0", 12 of the buffer's 64 characters.
std::string MapPlace::key(double latitude, double longitude) {
    // to_chars prints like "%.1f" in the C locale whatever the process's
    // locale is, so a key never depends on where the user lives.
    char buffer[64];
    auto print = [&](char* at, double value) {
        return std::to_chars(at, buffer + sizeof buffer, value, std::chars_format::fixed, 1).ptr;
    };
    char* end = print(buffer, latitude);
    *end++ = ',';
    end = print(end, longitude);
    // to_chars writes no terminating zero, so the string is built from the two ends.
    return std::string(buffer, end);
}

// Added up again at each call. A rate that is not a number carries into the sum, which sortPlaces
// passes through sortableRate before comparing.
double MapPlace::inRate() const {
    double sum = 0;
    for (const Connection& connection : connections) sum += connection.inRate;
    return sum;
}

double MapPlace::outRate() const {
    double sum = 0;
    for (const Connection& connection : connections) sum += connection.outRate;
    return sum;
}

QString MapPlace::name() const {
    if (present(location.city)) return fromUtf8(*location.city);
    if (present(location.region)) return fromUtf8(*location.region);
    if (present(location.country)) return fromUtf8(*location.country);
    //: The name of a place on the connections map whose city, region and country are unknown.
    return QCoreApplication::translate("ConnectionMap", "Unknown");
}

// The region is left out when it repeats the city: Berlin in the region Berlin, Germany, gives
// just "Germany".
QString MapPlace::subtitle() const {
    QStringList parts;
    if (present(location.region) && location.region != location.city) parts << fromUtf8(*location.region);
    if (present(location.country)) parts << fromUtf8(*location.country);
    return parts.join(QStringLiteral(", "));
}

// Rates are summed per name before sorting, so a process with sortable rates of 3 and 4 comes
// before one with a single 5. Equal sums go by name, which keeps the list steady between samples.
QStringList MapPlace::processNames() const {
    std::vector<std::pair<std::string, double>> sums;
    for (const Connection& connection : connections) {
        auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == connection.process; });
        if (it == sums.end()) sums.emplace_back(connection.process, ConnectionMap::sortableRate(connection.rate()));
        else it->second += ConnectionMap::sortableRate(connection.rate());
    }
    std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    QStringList names;
    for (const auto& [name, sum] : sums) names << fromUtf8(name);
    return names;
}

// Sorts a copy and leaves the place as it is; connections of equal rate keep the order they were
// added in.
std::vector<MapPlace::Connection> MapPlace::connectionsInOrder() const {
    std::vector<Connection> ordered = connections;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Connection& a, const Connection& b) {
        return ConnectionMap::sortableRate(a.rate()) > ConnectionMap::sortableRate(b.rate());
    });
    return ordered;
}

// The three-string arg fills all markers in one pass, so a "%1" inside a process name is not taken
// for a marker.
QString MapPlace::Connection::tooltip() const {
    if (host)
        //: Tooltip of a connection on the map: %1 the process, %2 the remote address, %3 its host name.
        return QCoreApplication::translate("ConnectionMap", "%1 to %2 (%3)")
            .arg(fromUtf8(process), fromUtf8(address), fromUtf8(*host));
    //: Tooltip of a connection on the map: %1 the process, %2 the remote address.
    return QCoreApplication::translate("ConnectionMap", "%1 to %2").arg(fromUtf8(process), fromUtf8(address));
}

namespace ConnectionMap {

ServiceLookup systemServices() {
    return [](std::uint16_t port, TransportProtocol transport) { return ServiceNames::name(port, transport); };
}

// Only the ends are trimmed, so "  SSH " becomes "ssh" and blanks between words stay. A search of
// nothing but blanks becomes empty, which the callers treat as no filter.
QString normalizedSearch(const std::string& search) {
    QString text = fromUtf8(search);
    qsizetype begin = 0, end = text.size();
    // Blanks are the tab and the space separators (no-break and ideographic
    // spaces too), never a line break.
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin).toLower();
}

// Finds the query anywhere in the text. The query must already be in lower case, as
// normalizedSearch returns it, because only the text is lowered here.
bool matches(const std::string& text, const QString& query) {
    return fromUtf8(text).toLower().contains(query);
}

// A total walks through all connections of a place, so it is worked out once per place and not at
// each comparison. Indices are sorted instead of places: with rates 5, 9, 5 and connection counts
// 1, 2, 3 the order is 1, 2, 0. Places equal in both keep their order.
void sortPlaces(std::vector<MapPlace>& places) {
    std::vector<std::pair<double, std::size_t>> keys;
    keys.reserve(places.size());
    for (const MapPlace& place : places) keys.emplace_back(sortableRate(place.totalRate()), place.connections.size());
    std::vector<std::size_t> order(places.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].first != keys[b].first) return keys[a].first > keys[b].first;
        return keys[a].second > keys[b].second;
    });
    std::vector<MapPlace> sorted;
    sorted.reserve(places.size());
    // Each index occurs once in the order, so no place is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(places[i]));
    places = std::move(sorted);
}

PlaceGrouping places(const std::vector<ConnectionFlow>& flows, const std::map<std::string, std::string>& paths,
                     const std::string& search, GeoModel& geo, double seconds, const ServiceLookup& services) {
    // A span that is not a number, or shorter than a second, divides by 1.
    const double span = std::isfinite(seconds) && seconds > 1 ? seconds : 1;
    const QString query = normalizedSearch(search);
    PlaceGrouping result;
    PlaceTable table;
    for (const ConnectionFlow& flow : flows) {
        // The search comes before the counts, so the footnote speaks only of connections that
        // match. A missing host becomes an empty text, which cannot contain a query that is not
        // empty.
        if (!query.isEmpty() && !matches(flow.app, query) && !matches(flow.address, query) &&
            !matches(flow.host.value_or(std::string()), query))
            continue;
        // Tested before the lookup, so such addresses never reach the database. Everything outside
        // the internet scope counts here, loopback too, whereas livePlaces leaves loopback
        // uncounted.
        if (addressScopeOf(flow.address) != AddressScope::internet) {
            ++result.onNetworks;
            continue;
        }
        const std::optional<GeoLocation> location = geo.location(flow.address);
        if (!placeable(location)) {
            ++result.unplaced;
            continue;
        }
        MapPlace::Connection connection;
        connection.id = flow.id();
        connection.process = flow.app;
        if (auto it = paths.find(flow.app); it != paths.end()) connection.iconPath = it->second;
        connection.address = flow.address;
        connection.host = flow.host;
        // The lookup asks for TCP whatever the flow, while livePlaces passes the socket's own
        // transport. Without a port or a lookup function the service stays unset.
        if (flow.port && services) connection.service = services(*flow.port, TransportProtocol::tcp);
        // The average over the span, which is at least 1, so there is no division by zero.
        connection.inRate = flow.bytesIn / span;
        connection.outRate = flow.bytesOut / span;
        table.add(*location, std::move(connection));
    }
    result.places = table.take();
    sortPlaces(result.places);
    return result;
}

PlaceGrouping livePlaces(const std::vector<TrafficMonitor::ProcessTraffic>& processes, const std::string& search,
                         HostNames& hostNames, GeoModel& geo, const ServiceLookup& services) {
    const QString query = normalizedSearch(search);
    PlaceGrouping result;
    PlaceTable table;
    for (const TrafficMonitor::ProcessTraffic& process : processes) {
        // Worked out once per process and valid for all its sockets. The process number has to
        // match in full: "80" finds process 80 but not 8080, while a name matches on any part.
        const bool processMatches = query.isEmpty() || matches(process.name, query) ||
                                    QString::number(process.pid) == query;
        for (const TrafficMonitor::Connection& socket : process.connections) {
            // The active connections: listeners and listening states never go anywhere.
            if (socket.isListener || socket.state == "Listen") continue;
            // A socket without a remote address or a known scope is passed over without being
            // counted.
            if (!socket.remote.address || !socket.scope) continue;
            const std::string& address = *socket.remote.address;
            if (*socket.scope == AddressScope::loopback) continue;
            if (*socket.scope == AddressScope::lan) {
                // No host name is looked up for a local address, so a search for one does not
                // count it here.
                if (processMatches || matches(address, query)) ++result.onNetworks;
                continue;
            }
            // Needed before the filter, because the search may match the name alone. When names
            // change, the map view groups again, so a connection can start to match later.
            const std::optional<std::string> host = hostNames.name(address);
            if (!processMatches && !matches(address, query) && !matches(host.value_or(std::string()), query))
                continue;
            const std::optional<GeoLocation> location = geo.location(address);
            if (!placeable(location)) {
                ++result.unplaced;
                continue;
            }
            MapPlace::Connection connection;
            connection.id = socket.id;
            connection.process = process.name;
            // The responsible program's path comes first, and the process's own is used when there
            // is none.
            connection.iconPath = process.responsiblePath ? process.responsiblePath : process.path;
            connection.address = address;
            connection.host = host;
            if (socket.remote.port && services) connection.service = services(*socket.remote.port, socket.transport);
            // The sample already holds rates per second, so no span is applied.
            connection.inRate = socket.inPerSecond;
            connection.outRate = socket.outPerSecond;
            table.add(*location, std::move(connection));
        }
    }
    result.places = table.take();
    sortPlaces(result.places);
    return result;
}

// Counts of 3 and 2 give "3 on this computer's networks, 2 the database doesn't place: not on the
// map." A count of zero drops its part, and with both at zero the text is empty and the view hides
// the label.
QString footnote(int onNetworks, int unplaced) {
    if (onNetworks > 0 && unplaced > 0)
        //: Under the connections map. %1: connections to this machine's own networks; %2: connections the
        //: location database cannot place.
        return QCoreApplication::translate(
                   "ConnectionMap", "%1 on this computer's networks, %2 the database doesn't place: not on the map.")
            .arg(onNetworks)
            .arg(unplaced);
    if (onNetworks > 0)
        //: Under the connections map. %1: connections to this machine's own networks.
        return QCoreApplication::translate("ConnectionMap", "%1 on this computer's networks: not on the map.")
            .arg(onNetworks);
    if (unplaced > 0)
        //: Under the connections map. %1: connections the location database cannot place.
        return QCoreApplication::translate("ConnectionMap", "%1 the database doesn't place: not on the map.")
            .arg(unplaced);
    return {};
}

} // namespace ConnectionMap

} // namespace tavrick
