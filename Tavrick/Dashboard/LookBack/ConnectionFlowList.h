#pragma once

#include "Connections/ConnectionPlaces.h"
#include "History/HistorySlice.h"
#include "History/Network/ConnectionFlow.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// One row of what an app moved with a server over a span looked back at.
struct ConnectionFlowRow {
    std::string id;
    QString app;
    // The app's executable as the span recorded it; none draws the generic
    // program icon.
    std::optional<std::string> iconPath;
    // The host name when the flow has one, else the address.
    QString server;
    // The address under the host name; none when `server` is the address.
    std::optional<QString> address;
    // The server cell's tooltip: the address.
    QString toolTip;
    // The TCP service of the port, else its number; "–" without a port.
    QString port;
    QString received; // "↓ 1.2 MB"
    QString sent;     // "↑ 48 kB"

    bool operator==(const ConnectionFlowRow&) const = default;
};

// The list of the Connections page looking back: the span's flows narrowed
// by the search, the first hundred of them as rows, with their count and
// what to say when none is left. The span's flows come merged and ordered
// busiest first; the list keeps their order.
struct ConnectionFlowList {
    static constexpr std::size_t mostRows = 100;

    QString title;
    // "12 of 250": the rows shown of the flows that match; none when no flow
    // matches.
    std::optional<QString> count;
    // Stands in for the rows when there are none; empty otherwise.
    QString emptyText;
    std::vector<ConnectionFlowRow> rows;

    static ConnectionFlowList make(const HistorySlice& slice, const std::string& search,
                                   const ConnectionMap::ServiceLookup& services = ConnectionMap::systemServices());

    // The flows whose app, address or host holds the search (trimmed of
    // blanks, in any case), in their order; all of them for a blank search.
    static std::vector<ConnectionFlow> filtered(const std::vector<ConnectionFlow>& flows, const std::string& search);
    // `seconds`, the span the flow's bytes were moved in: a total past what
    // it allows reads as the dash.
    static ConnectionFlowRow row(const ConnectionFlow& flow, const std::map<std::string, std::string>& paths,
                                 const ConnectionMap::ServiceLookup& services, double seconds);
    static QString portText(std::optional<std::uint16_t> port, const ConnectionMap::ServiceLookup& services);
};

} // namespace tavrick
