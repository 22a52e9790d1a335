/*
 * Turns the traffic monitor's processes and sockets into the rows of the connections table, and
 * supplies the texts around it. Each process has its sockets filtered, converted and searched;
 * what remains is summed into a process row that owns the socket rows as children. Children and
 * processes are then sorted by the same order. The footer's counts come straight from the
 * processes, so no filter or search changes them. Nothing is kept here between calls.
 */
#include "Connections/ConnectionTableRows.h"

#include "Components/Formatting/ValueFormat.h"
#include "Models/Network/HostNames.h"
#include "Components/Formatting/EnglishPluralForms.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tavrick::ConnectionRows {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Only the haystack is lower-cased, so the query must already have gone through normalizedSearch.
bool contains(const std::string& haystack, const QString& query) { return text(haystack).toLower().contains(query); }
bool contains(const QString& haystack, const QString& query) { return haystack.toLower().contains(query); }

// A NaN compares false with everything, which would break the consistent ordering that sorting
// requires.
double number(double value) { return std::isnan(value) ? 0 : value; }

} // namespace

// scopeFilterFromRaw compares against these results to go the other way, so each filter needs a
// string of its own.
std::string rawValue(ScopeFilter filter) {
    switch (filter) {
    case ScopeFilter::all: return "all";
    case ScopeFilter::internet: return "internet";
    case ScopeFilter::local: return "local";
    }
    return "all";
}

std::optional<ScopeFilter> scopeFilterFromRaw(const std::string& raw) {
    // A filter left out of scopeFilters would not be found here even if rawValue names it.
    for (ScopeFilter f : scopeFilters)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

QString title(ScopeFilter filter) {
    switch (filter) {
    case ScopeFilter::all:
        //: Scope of the connections table: the connections to any address but this machine's own.
        return QCoreApplication::translate("ConnectionsPage", "All");
    case ScopeFilter::internet:
        //: Scope of the connections table: the connections to the internet.
        return QCoreApplication::translate("ConnectionsPage", "Internet");
    case ScopeFilter::local:
        //: Scope of the connections table: the connections on the local network.
        return QCoreApplication::translate("ConnectionsPage", "Local Network");
    }
    return {};
}

QString listeningText(std::optional<std::uint16_t> port) {
    //: Name of a listening socket in the connections table. %1: its port, or "*".
    return QCoreApplication::translate("ConnectionsPage", "Listening on port %1")
        .arg(port ? QString::number(*port) : QStringLiteral("*"));
}

ConnectionTableRow socketRow(const TrafficMonitor::Connection& socket, std::int32_t pid, HostNames& hostNames,
                             const ConnectionMap::ServiceLookup& services) {
    ConnectionTableRow row;
    const std::optional<std::string> host = hostNames.name(socket.remote.address);
    if (socket.isListener) {
        row.name = listeningText(socket.local.port);
        // A listener has no far end, so the address column shows its own side, with "*" for a
        // missing part: port 443 without an address gives "*:443". The search reads this text too,
        // so listeners are found by their local address.
        row.remote = text(socket.local.address.value_or("*")) + QLatin1Char(':') +
                     (socket.local.port ? QString::number(*socket.local.port) : QStringLiteral("*"));
    } else {
        row.name = socket.remote.address ? text(*socket.remote.address) : QStringLiteral("\u2013");
        row.host = host;
        row.remote = text(socket.remoteText());
    }
    // The service is named after the listener's own port, but after the far end's port for a
    // connection: from local 51234 to remote 443, 443 is looked up.
    const std::optional<std::uint16_t> port = socket.isListener ? socket.local.port : socket.remote.port;
    QStringList service;
    if (port && services)
        if (auto name = services(*port, socket.transport)) service << text(*name);
    // The transport is added whether or not a service was found, so the column reads like "https ·
    // TCP" or just "TCP".
    service << text(tavrick::rawValue(socket.transport)).toUpper();
    row.service = service.join(QStringLiteral(" \u00B7 "));
    if (socket.state) row.state = text(*socket.state);
    else row.state = socket.transport == TransportProtocol::udp ? QString() : QStringLiteral("\u2013");
    row.id = socket.id;
    row.pid = pid;
    row.scope = socket.scope;
    row.inRate = socket.inPerSecond;
    row.outRate = socket.outPerSecond;
    row.received = static_cast<double>(socket.bytesIn);
    row.sent = static_cast<double>(socket.bytesOut);
    return row;
}

void sort(std::vector<ConnectionTableRow>& rows, const SortOrder& order) {
    // The user's order of names; the C locale has none of its own, so names
    // there sort as in English (numbers by value, capitals alike).
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    // Digits compare as whole numbers, so "Listening on port 80" comes before "Listening on port
    // 443".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto textOf = [&](const ConnectionTableRow& r) -> const QString& {
        switch (order.key) {
        case SortKey::remote: return r.remote;
        case SortKey::service: return r.service;
        case SortKey::state: return r.state;
        default: return r.name;
        }
    };
    auto numberOf = [&](const ConnectionTableRow& r) {
        switch (order.key) {
        case SortKey::rate: return number(r.rate());
        case SortKey::inRate: return number(r.inRate);
        case SortKey::outRate: return number(r.outRate);
        case SortKey::received: return number(r.received);
        case SortKey::sent: return number(r.sent);
        default: return 0.0;
        }
    };
    // Every text key must be listed here. One left out would be compared through numberOf, whose
    // default of 0 makes all rows equal and leaves them unsorted.
    const bool isText = order.key == SortKey::name || order.key == SortKey::remote || order.key == SortKey::service ||
                        order.key == SortKey::state;
    std::stable_sort(rows.begin(), rows.end(), [&](const ConnectionTableRow& a, const ConnectionTableRow& b) {
        const int c = isText ? collator.compare(textOf(a), textOf(b))
                             : (numberOf(a) < numberOf(b) ? -1 : (numberOf(b) < numberOf(a) ? 1 : 0));
        // Descending turns the comparison round instead of reversing the result, so equal rows
        // keep their incoming order either way. Both tests must stay strict, as stable_sort
        // requires equal rows to compare false.
        return order.descending ? c > 0 : c < 0;
    });
}

// The order of steps matters: scope and search drop sockets before the sums are made, so a process
// row's rates, totals and socket count cover only the sockets shown beneath it. A process left
// with no sockets gets no row.
std::vector<ConnectionTableRow> rows(const std::vector<TrafficMonitor::ProcessTraffic>& processes,
                                     const Options& options, HostNames& hostNames,
                                     const ConnectionMap::ServiceLookup& services) {
    const QString query = ConnectionMap::normalizedSearch(options.search);
    std::vector<ConnectionTableRow> result;
    for (const TrafficMonitor::ProcessTraffic& process : processes) {
        std::vector<ConnectionTableRow> sockets;
        for (const TrafficMonitor::Connection& socket : process.connections) {
            bool passes = false;
            // Listeners answer only to their own switch, whatever the scope. Loopback connections
            // pass under none of the three scopes.
            if (socket.isListener) passes = options.showsListeners;
            else if (options.scope == ScopeFilter::all) passes = socket.scope != AddressScope::loopback;
            else if (options.scope == ScopeFilter::internet) passes = socket.scope == AddressScope::internet;
            else passes = socket.scope == AddressScope::lan;
            if (passes) sockets.push_back(socketRow(socket, process.pid, hostNames, services));
        }
        if (sockets.empty()) continue;
        // A match on the process name or on the whole pid keeps all its sockets; otherwise each
        // socket must match by host or address. The pid is not matched in part: "12" does not find
        // process 123 by its pid.
        if (!query.isEmpty() && !contains(process.name, query) && QString::number(process.pid) != query) {
            std::erase_if(sockets, [&](const ConnectionTableRow& r) {
                return !contains(r.host.value_or(std::string()), query) && !contains(r.remote, query);
            });
            if (sockets.empty()) continue;
        }
        ConnectionTableRow row;
        for (const ConnectionTableRow& s : sockets) {
            row.inRate += s.inRate;
            row.outRate += s.outRate;
            row.received += s.received;
            row.sent += s.sent;
        }
        // Idle is judged on the sums of the sockets shown, so traffic on a filtered-out socket
        // does not keep the process. Written as a negated "greater than", the test also treats a
        // NaN sum as idle.
        if (!options.showsIdle && !(row.inRate + row.outRate > 0)) continue;
        // The table model finds a row again by this id after a refresh to keep selection and open
        // processes, so it must depend on nothing that changes between samples.
        row.id = "p" + std::to_string(process.pid);
        row.pid = process.pid;
        row.isProcess = true;
        row.name = text(process.name);
        //: In the Address column of a process row: how many of its sockets are shown.
        row.remote = QCoreApplication::translate("ConnectionsPage", "%n sockets",
                                                 "the process's open sockets, in the Address column",
                                                 static_cast<int>(sockets.size()));
        // The page also uses this path for the tooltip and for "Show in Files", so both point to
        // the responsible program when there is one.
        row.iconPath = process.responsiblePath ? process.responsiblePath : process.path;
        sort(sockets, options.sort);
        // The move empties the vector, so the socket count and the sums have to be taken before
        // it.
        row.children = std::move(sockets);
        result.push_back(std::move(row));
    }
    // Process rows have no service or state text, so sorting by either column leaves the processes
    // in the monitor's order and only reorders the sockets within each.
    sort(result, options.sort);
    return result;
}

// A process with two listeners and three connections adds 1 and 3; one that only listens adds
// nothing. Loopback connections count here although the table leaves them out.
Summary summary(const std::vector<TrafficMonitor::ProcessTraffic>& processes) {
    Summary s;
    for (const auto& process : processes) {
        int active = 0;
        for (const auto& c : process.connections)
            if (!c.isListener && c.state != "Listen") ++active;
        if (active > 0) {
            ++s.processes;
            s.connections += active;
        }
    }
    return s;
}

// Each count picks its own plural form before the two are joined, so one process can stand beside
// several connections, and translators can reorder the halves.
QString summaryText(const Summary& summary) {
    //: The footer of the connections table: %1 is "N processes", %2 is "M connections".
    return QCoreApplication::translate("ConnectionsPage", "%1 with %2")
        .arg(QCoreApplication::translate("ConnectionsPage", "%n processes", nullptr,
                                         translationCount(summary.processes)),
             QCoreApplication::translate("ConnectionsPage", "%n connections", nullptr,
                                         translationCount(summary.connections)));
}

QString totalsNote() {
    //: Beside the summary under the connections table.
    return QCoreApplication::translate("ConnectionsPage", "Totals count from when each socket opened");
}

// Only the displayed text becomes a dash; sorting works on the row's number.
QString rateText(double rate) {
    if (!std::isfinite(rate) || !(rate > 0)) return QStringLiteral("\u2013");
    return formatRate(rate);
}

} // namespace tavrick::ConnectionRows
