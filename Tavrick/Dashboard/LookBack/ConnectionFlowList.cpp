/*
 * Turns the flows of a history slice into display rows, with a title, a count and a text for when
 * no row is left. The flows are first narrowed by the search, then cut to the row limit, and only
 * those kept are formatted. All functions are static and work from their arguments alone, so the
 * map view can use the same filter as the list.
 */
#include "Dashboard/LookBack/ConnectionFlowList.h"

#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "NetworkDiagnostics/TransportProtocol.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavrick {

namespace {

// A name from outside as it can be shown; the dash for one with nothing to show.
QString shown(const std::string& text) {
    // Blanks only decide whether the dash stands in; a name with something to show keeps its own
    // leading and trailing blanks.
    const QString cleaned = outsideText(text);
    return cleaned.trimmed().isEmpty() ? QStringLiteral("–") : cleaned;
}

} // namespace

std::vector<ConnectionFlow> ConnectionFlowList::filtered(const std::vector<ConnectionFlow>& flows,
                                                         const std::string& search) {
    const QString query = ConnectionMap::normalizedSearch(search);
    if (query.isEmpty()) return flows;
    std::vector<ConnectionFlow> kept;
    // One matching field is enough. A flow without a host is tested with an empty string in its
    // place.
    for (const ConnectionFlow& flow : flows)
        if (ConnectionMap::matches(flow.app, query) || ConnectionMap::matches(flow.address, query) ||
            ConnectionMap::matches(flow.host.value_or(std::string()), query))
            kept.push_back(flow);
    return kept;
}

QString ConnectionFlowList::portText(std::optional<std::uint16_t> port, const ConnectionMap::ServiceLookup& services) {
    if (!port) return QStringLiteral("–");
    // The lookup may be empty, and a port it does not know or names with an empty string falls
    // back to the number. The flow carries no protocol here, so the port is always looked up as
    // TCP.
    if (services)
        if (const auto name = services(*port, TransportProtocol::tcp); name && !name->empty())
            return outsideText(*name);
    return QString::number(*port);
}

ConnectionFlowRow ConnectionFlowList::row(const ConnectionFlow& flow, const std::map<std::string, std::string>& paths,
                                          const ConnectionMap::ServiceLookup& services, double seconds) {
    ConnectionFlowRow row;
    row.id = flow.id();
    row.app = shown(flow.app);
    if (const auto it = paths.find(flow.app); it != paths.end() && !it->second.empty()) row.iconPath = it->second;
    const QString address = shown(flow.address);
    const QString host = flow.host ? outsideText(*flow.host) : QString();
    // A host that cleans to nothing counts as missing. The address then moves up to the server
    // line and row.address stays unset, which makes the grid draw a row of one line.
    if (host.trimmed().isEmpty()) {
        row.server = address;
    } else {
        row.server = host;
        row.address = address;
    }
    row.toolTip = address;
    row.port = portText(flow.port, services);
    row.received = QStringLiteral("↓ ") + formatCulpritTotal(CulpritKind::network, flow.bytesIn, seconds);
    row.sent = QStringLiteral("↑ ") + formatCulpritTotal(CulpritKind::network, flow.bytesOut, seconds);
    return row;
}

ConnectionFlowList ConnectionFlowList::make(const HistorySlice& slice, const std::string& search,
                                            const ConnectionMap::ServiceLookup& services) {
    ConnectionFlowList list;
    //: Title of the look-back list of what each app moved with each server
    list.title = QCoreApplication::translate("ConnectionsLookBack", "Traffic by app and server");
    const std::vector<ConnectionFlow> matching = filtered(slice.connections, search);
    if (matching.empty()) {
        // Tests the slice before the search, to tell a span with no connections from a search that
        // matched none. The count stays unset in both cases.
        list.emptyText = slice.connections.empty()
                             //: The look-back list of connections over a span that recorded none
                             ? QCoreApplication::translate("ConnectionsLookBack", "No connections were recorded then.")
                             //: The look-back list of connections when the search leaves none
                             : QCoreApplication::translate("ConnectionsLookBack", "None match.");
        return list;
    }
    // With 250 matches this gives 100 rows and "100 of 250"; with 12 it gives "12 of 12".
    const std::size_t shown = std::min(matching.size(), mostRows);
    //: The look-back list's count: %1 the rows shown, %2 the connections that match the search
    list.count = QCoreApplication::translate("ConnectionsLookBack", "%1 of %2").arg(shown).arg(matching.size());
    list.rows.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) list.rows.push_back(row(matching[i], slice.paths, services, slice.end.secondsSince(slice.start)));
    return list;
}

} // namespace tavrick
