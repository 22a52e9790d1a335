#include "Connections/ConnectionMapModel.h"

#include "Components/Formatting/DateText.h"
#include "Components/Formatting/ValueFormat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace tavrick::ConnectionMapModel {

double largestRate(const std::vector<MapPlace>& places) {
    double largest = 0;
    for (const MapPlace& place : places) {
        const double total = place.totalRate();
        if (std::isfinite(total)) largest = std::max(largest, total);
    }
    return largest < 1 ? 1 : largest;
}

double share(double total, double largest) {
    if (!std::isfinite(total) || !std::isfinite(largest) || largest <= 0 || total <= 0) return 0;
    return std::sqrt(std::min(total / largest, 1.0));
}

double markerDiameter(double total, double largest) { return share(total, largest) * 18 + 8; }

double lineWidth(double total, double largest) { return share(total, largest) * 3 + 1; }

ThemeColor placeColor(const MapPlace& place) {
    return ThemeColor{place.outRate() > place.inRate() ? ColorName::pink : ColorName::blue};
}

Scene scene(const std::vector<MapPlace>& places, const std::optional<GeoLocation>& home,
            const std::optional<std::string>& selection) {
    Scene result;
    const double largest = largestRate(places);
    if (home && std::isfinite(home->latitude) && std::isfinite(home->longitude)) {
        result.home = LonLat(home->longitude, home->latitude);
        result.lines.reserve(places.size());
        for (const MapPlace& place : places) {
            Line line;
            line.id = place.id;
            line.pieces = greatCircle(*result.home, LonLat(place.location.longitude, place.location.latitude));
            line.width = lineWidth(place.totalRate(), largest);
            const bool lit = !selection || *selection == place.id;
            line.color = placeColor(place).withOpacity(lit ? 0.7 : 0.15);
            result.lines.push_back(std::move(line));
        }
    }
    result.markers.reserve(places.size());
    // The busiest place is drawn last, on top of the smaller ones.
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        const MapPlace& place = *it;
        if (!std::isfinite(place.location.latitude) || !std::isfinite(place.location.longitude)) continue;
        Marker marker;
        marker.id = place.id;
        marker.at = LonLat(place.location.longitude, place.location.latitude);
        marker.diameter = markerDiameter(place.totalRate(), largest);
        marker.fill = placeColor(place).withOpacity(0.85);
        marker.outline = selection && *selection == place.id ? 2.5 : 1;
        marker.title = place.name();
        result.markers.push_back(std::move(marker));
    }
    return result;
}

std::optional<std::size_t> markerAt(const std::vector<Marker>& markers, const std::vector<std::optional<QPointF>>& centres,
                                    QPointF point) {
    for (std::size_t i = std::min(markers.size(), centres.size()); i-- > 0;) {
        if (!centres[i]) continue;
        const QPointF d = point - *centres[i];
        // A little slack around small markers, so they are easy to hit.
        const double radius = std::max(markers[i].diameter / 2, 7.0);
        if (d.x() * d.x() + d.y() * d.y() <= radius * radius) return i;
    }
    return std::nullopt;
}

Content contentFor(const GeoModel::State& state) {
    switch (state.kind) {
    case GeoModel::State::Kind::ready: return Content::map;
    case GeoModel::State::Kind::downloading: return Content::downloading;
    case GeoModel::State::Kind::absent:
    case GeoModel::State::Kind::failed: break;
    }
    return Content::prompt;
}

QString failureText(const GeoModel::State& state) {
    return state.kind == GeoModel::State::Kind::failed ? QString::fromStdString(state.message) : QString();
}

QString promptTitle() {
    //: Title of the offer to download the location database, in place of the connections map.
    return QCoreApplication::translate("ConnectionMap", "A Map of the Connections");
}

QString promptText(const QString& downloadSize) {
    //: %1: the size of the download, e.g. "60 MB".
    return QCoreApplication::translate(
               "ConnectionMap",
               "The map places servers with DB-IP's free database of where internet addresses are: a %1 download, "
               "130 MB on disk, updated each month. It stays on this computer, so no one learns which servers it talks to.")
        .arg(downloadSize);
}

QString downloadingText(const QString& downloadSize) {
    //: While the location database downloads. %1: its size, e.g. "60 MB".
    return QCoreApplication::translate("ConnectionMap", "Downloading DB-IP's location database (%1)…")
        .arg(downloadSize);
}

QString placeRateText(double total) {
    if (std::isnan(total)) return QStringLiteral("\u2013");
    //: The rate of a place on the connections map that moves no data.
    if (!(total > 0)) return QCoreApplication::translate("ConnectionMap", "idle");
    if (!std::isfinite(total)) return QStringLiteral("\u2013");
    return formatRate(total);
}

QString detailRateText(double rate) {
    if (!std::isfinite(rate)) return QStringLiteral("\u2013");
    return formatRate(std::max(rate, 0.0));
}

QString connectionRateText(double rate) {
    if (!std::isfinite(rate) || !(rate > 0)) return QStringLiteral("\u2013");
    return formatRate(rate);
}

QString connectionCountText(std::size_t count) {
    //: Under a place's rate on the connections map. %n: how many connections go there.
    return QCoreApplication::translate("ConnectionMap", "%n connections", nullptr, static_cast<int>(count));
}

QString connectionSubtitle(const MapPlace::Connection& connection) {
    QString text = QString::fromStdString(connection.host ? *connection.host : connection.address);
    if (connection.service) text += QStringLiteral(" \u00B7 ") + QString::fromStdString(*connection.service);
    return text;
}

QString processSummary(const MapPlace& place) {
    QStringList names = place.processNames();
    if (names.size() > 3) names = names.mid(0, 3);
    return formatAndList(names);
}

QString emptyListText(bool holdsFlows, bool sampled) {
    //: In the place list of a look-back map with nothing placed.
    if (holdsFlows) return QCoreApplication::translate("ConnectionMap", "No connection to the internet then");
    //: In the place list before the first reading of the connections.
    if (!sampled) return QCoreApplication::translate("ConnectionMap", "Reading the connections…");
    //: In the place list when no connection goes to the internet.
    return QCoreApplication::translate("ConnectionMap", "No connection to the internet now");
}

QString homeText(bool homeKnown, bool checksInternet) {
    if (homeKnown) return {};
    if (checksInternet)
        //: Under the map while this machine's place is not yet known.
        return QCoreApplication::translate("ConnectionMap", "Finding this computer's place from its public address…");
    //: Under the map when internet checks are off, so this machine cannot be placed.
    return QCoreApplication::translate(
        "ConnectionMap",
        "Lines start at this computer when Settings ▸ General ▸ Check the internet connection is on: its public "
        "address places it.");
}

QString homeTitle() {
    //: The label of this machine's place on the connections map, and its tooltip
    return QCoreApplication::translate("ConnectionMap", "This Computer");
}

QString creditText() {
    //: The credit of the location database, a link to its provider.
    return QCoreApplication::translate("ConnectionMap", "IP geolocation by DB-IP");
}

QString builtText(const std::optional<Date>& built) {
    if (!built || !std::isfinite(built->unixSeconds())) return {};
    const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::clamp(built->unixSeconds(), 0.0, 1e11)),
                                                         QTimeZone::utc());
    return QStringLiteral("\u00B7 ") + QLocale().toString(when, QStringLiteral("MMM yyyy"));
}

} // namespace tavrick::ConnectionMapModel
