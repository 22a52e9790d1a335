#pragma once

#include "Style/ThemeColor.h"
#include "Readings/SystemReading.h"

#include <QPainter>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// One row per core cluster of the chip, in the reading's order: its tier
// colour, title, core count, power, frequency (with a tooltip of the
// frequency's parts) and a bar of how busy it is.
struct ClusterListModel {
    static constexpr double spacing = 6;
    static constexpr double entrySpacing = 3;
    static constexpr double itemSpacing = 8;
    static constexpr double dotSize = 7;
    static constexpr double barHeight = 5;
    static constexpr double frequencyMinimumWidth = 64;

    struct Entry {
        // The cluster's name in the reading: its identity.
        std::string name;
        ThemeColor color;
        QString title;
        QString cores;
        // Only when the cluster's power is known.
        std::optional<QString> watts;
        QString frequency;
        QString frequencyToolTip;
        // 0 to 1 as the reading gives it; 0 when missing or not a number.
        double usage = 0;
    };

    // Empty (no space taken) without a CPU part with at least one cluster.
    bool isVisible = false;
    std::optional<QString> title;
    std::vector<Entry> entries;

    static ClusterListModel make(const std::optional<SystemReading>& reading, bool showsTitle);
    // "Delivered", "Requested", and when known "Active" and "Maximum", one a line.
    static QString frequencyToolTip(const ClusterReading& cluster);

    double height() const;
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    // The frequency's tooltip under a point of the list drawn in `rect`.
    QString toolTipAt(const QRectF& rect, QPointF point) const;
    QString accessibleName() const;

    // The row of each entry (its bar below it) in a list drawn in `rect`.
    std::vector<QRectF> rowRects(const QRectF& rect) const;
    // Where an entry's frequency goes in its row.
    QRectF frequencyRect(const Entry& entry, const QRectF& row) const;
};

} // namespace tavrick
