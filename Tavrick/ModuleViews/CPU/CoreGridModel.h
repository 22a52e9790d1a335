#pragma once

#include "Style/ThemeColor.h"
#include "History/History.h"
#include "Readings/SystemReading.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// One logical core's tile: its number, busy share and a bar history of its
// recent user and system time.
struct CoreTile {
    CoreUsage core;
    // Oldest first.
    std::vector<double> user;
    std::vector<double> system;

    static constexpr double padding = 8;
    static constexpr double spacing = 6;
    static constexpr double barsHeight = 36;
    static constexpr double radius = 8;
    // Values kept of each series: the bars of a tile up to 768 pt wide. A
    // tile never draws more, so a core's longer history is not copied.
    static constexpr std::size_t keptValues = 256;

    // The tile's fonts and their measures, taken once for a whole grid.
    struct Text {
        QFont number;
        QFont busy;
        QFontMetricsF numberMetrics;
        QFontMetricsF busyMetrics;
        double line = 0;
        static Text make();
    };

    // The core's number, counted from 1.
    QString number() const;
    QString busy() const;
    // "Core 1, Performance: user 12%, system 3%".
    QString toolTip() const;

    static double height();
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance, const Text& text) const;
};

// Every logical core as a tile, one section per cluster in the reading's
// order (headed by the cluster), then the cores of no cluster.
struct CoreGridModel {
    static constexpr double sectionSpacing = 12;
    static constexpr double spacing = 6;
    static constexpr double columnSpacing = 8;
    static constexpr double rowSpacing = 8;
    static constexpr double minimumColumnWidth = 10;
    static constexpr int maximumColumns = 4;

    struct Header {
        ThemeColor color;
        QString title;
        QString cores;
    };
    struct Section {
        // The cluster's name, empty for the cores of no cluster: its identity.
        std::string name;
        std::optional<Header> header;
        std::vector<CoreTile> tiles;
        int columns = 1;
    };

    // Empty without a CPU part.
    bool isVisible = false;
    std::vector<Section> sections;

    static CoreGridModel make(const std::optional<SystemReading>& reading, const History& history);
    // The count of tiles clamped to 1...4.
    static int columns(std::size_t tiles);

    double height(double width) const;
    // Paints the sections; tiles outside `exposed` are skipped.
    void paint(QPainter& painter, const QRectF& rect, const QRectF& exposed, Appearance appearance) const;
    QString toolTipAt(const QRectF& rect, QPointF point) const;
    QString accessibleName() const;

    struct Placed {
        const Section* section = nullptr;
        QRectF header;
        // One per tile of the section.
        std::vector<QRectF> tiles;
    };
    // Where each section's header and tiles go in a grid drawn in `rect`.
    std::vector<Placed> place(const QRectF& rect) const;
    static double minimumWidth();
};

} // namespace tavrick
