#pragma once

#include "Style/ThemeColor.h"
#include "Connections/ConnectionPlaces.h"
#include "Connections/WorldGeometry.h"
#include "Models/Network/GeoModel.h"
#include "Support/Date.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What the connections map draws and says, worked out from the places, this
// machine's place and the selection; the widgets only paint it.
namespace ConnectionMapModel {

// The largest total rate of the places, or 1 when that is below 1 (or not a
// number, or there are no places).
double largestRate(const std::vector<MapPlace>& places);
// √(total ÷ largest), within 0…1; 0 for what is not a number.
double share(double total, double largest);
// 8 pt for an idle place to 26 pt for the busiest.
double markerDiameter(double total, double largest);
// 1 pt for an idle place to 4 pt for the busiest.
double lineWidth(double total, double largest);
// Pink when it sends more than it receives, else blue.
ThemeColor placeColor(const MapPlace& place);

struct Marker {
    std::string id;
    LonLat at;
    double diameter = 8;
    ThemeColor fill;   // the place's colour at 0.85
    double outline = 1; // white, 2.5 pt when selected
    QString title;
};

struct Line {
    std::string id;
    std::vector<std::vector<LonLat>> pieces;
    double width = 1;
    ThemeColor color; // 0.7, or 0.15 when another place is selected
};

struct Scene {
    std::vector<Line> lines;      // only when this machine's place is known
    std::vector<Marker> markers;  // in place order; the busiest drawn last
    std::optional<LonLat> home;
};

Scene scene(const std::vector<MapPlace>& places, const std::optional<GeoLocation>& home,
            const std::optional<std::string>& selection);

// The marker under a point, given the markers' screen centres in the scene's
// order: the topmost (last drawn) whose circle holds the point.
std::optional<std::size_t> markerAt(const std::vector<Marker>& markers, const std::vector<std::optional<QPointF>>& centres,
                                    QPointF point);

// What the map pane shows for a state of the geolocation model.
enum class Content { prompt, downloading, map };
Content contentFor(const GeoModel::State& state);
// The failure's sentence, shown in red under the prompt; empty otherwise.
QString failureText(const GeoModel::State& state);
QString promptTitle();
QString promptText(const QString& downloadSize);
QString downloadingText(const QString& downloadSize);

// A place row's rate: "idle" at 0 or less, "–" when not finite, else "x/s".
QString placeRateText(double total);
// A rate in the place detail: "–" when not finite, else "x/s" (0 included).
QString detailRateText(double rate);
// A connection's rate: "x/s" above 0 and finite, else "–".
QString connectionRateText(double rate);
QString connectionCountText(std::size_t count);
// Host name (or address) and service, joined by " · ".
QString connectionSubtitle(const MapPlace::Connection& connection);
// The first three process names in a narrow "and" list.
QString processSummary(const MapPlace& place);

// The list's text when there is no place.
QString emptyListText(bool holdsFlows, bool sampled);
// Why no line starts at this machine; empty once its place is known.
QString homeText(bool homeKnown, bool checksInternet);
// The name under this machine's marker and in its tooltip.
QString homeTitle();
QString creditText();
// "· Mar 2026": the database's build month in UTC.
QString builtText(const std::optional<Date>& built);

} // namespace ConnectionMapModel

} // namespace tavrick
