#pragma once

#include "Connections/ConnectionPlaces.h"
#include "Models/Network/TrafficMonitor.h"
#include "NetworkDiagnostics/AddressScope.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

class HostNames;

// One row of the connections table: a process, or one of its sockets.
struct ConnectionTableRow {
    std::string id; // "p" + pid, or the socket's id ("c…")
    std::int32_t pid = 0;
    bool isProcess = false;
    QString name;
    std::optional<std::string> host;
    QString remote;
    QString service;
    QString state;
    std::optional<AddressScope> scope;
    std::optional<std::string> iconPath;
    double inRate = 0;
    double outRate = 0;
    double received = 0;
    double sent = 0;
    std::optional<std::vector<ConnectionTableRow>> children;

    double rate() const { return inRate + outRate; }
    bool operator==(const ConnectionTableRow&) const = default;
};

namespace ConnectionRows {

// Which sockets the table shows besides listeners.
enum class ScopeFilter { all, internet, local };
inline constexpr ScopeFilter scopeFilters[] = {ScopeFilter::all, ScopeFilter::internet, ScopeFilter::local};
std::string rawValue(ScopeFilter filter);
std::optional<ScopeFilter> scopeFilterFromRaw(const std::string& raw);
QString title(ScopeFilter filter);

// The value a column sorts by; `rate` is the initial order of no column.
enum class SortKey { rate, name, remote, service, state, inRate, outRate, received, sent };
struct SortOrder {
    SortKey key = SortKey::rate;
    bool descending = true;
    bool operator==(const SortOrder&) const = default;
};
// The busiest first.
inline constexpr SortOrder defaultSortOrder{SortKey::rate, true};

struct Options {
    std::string search;
    ScopeFilter scope = ScopeFilter::all;
    bool showsListeners = false;
    bool showsIdle = true;
    SortOrder sort = defaultSortOrder;
};

// "Listening on port 443", "Listening on port *".
QString listeningText(std::optional<std::uint16_t> port);

ConnectionTableRow socketRow(const TrafficMonitor::Connection& socket, std::int32_t pid, HostNames& hostNames,
                             const ConnectionMap::ServiceLookup& services = ConnectionMap::systemServices());

// The process rows with their socket rows, filtered, searched and sorted.
std::vector<ConnectionTableRow> rows(const std::vector<TrafficMonitor::ProcessTraffic>& processes,
                                     const Options& options, HostNames& hostNames,
                                     const ConnectionMap::ServiceLookup& services = ConnectionMap::systemServices());

// Sorts stably by the order; numbers numerically (not a number as 0), texts
// as a file manager sorts names.
void sort(std::vector<ConnectionTableRow>& rows, const SortOrder& order);

// The footer's counts over every process, whatever is shown: processes with
// at least one active connection, and those connections.
struct Summary {
    int processes = 0;
    int connections = 0;
};
Summary summary(const std::vector<TrafficMonitor::ProcessTraffic>& processes);
QString summaryText(const Summary& summary);
QString totalsNote();

// "1.2 MB/s" above 0 and finite, else "–".
QString rateText(double rate);

} // namespace ConnectionRows

} // namespace tavrick
