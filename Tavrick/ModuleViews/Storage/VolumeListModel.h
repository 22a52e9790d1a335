#pragma once

#include "Components/Bars/CapsuleBars.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What the list of mounted volumes shows for one machine: per volume its
// icon, name, free space, a bar of used space and a legend. Used and free
// are df's: Linux has no purgeable space, so the purgeable part stays 0 as
// the reader fills it.
struct VolumeListModel {
    struct LegendItem {
        QString label;
        QString value;
        ThemeColor color;
        bool operator==(const LegendItem&) const = default;
    };

    // An icon of the desktop's icon theme, and the bundled symbol drawn
    // where the theme has none.
    struct Icon {
        QString themeName;
        QString symbol;
        bool operator==(const Icon&) const = default;
    };

    struct Row {
        std::string id;
        // The mount point's path.
        QString path;
        QString name;
        Icon icon;
        // "%1 free".
        QString freeText;
        SegmentedBar bar;
        std::vector<LegendItem> legend;
        // Mount path, used of total, and the format when known.
        QString toolTip;
    };

    // The title and the rows show only when the reading has a volume list.
    bool showsList = false;
    QString title;
    std::vector<Row> rows;
    // A watched machine's volumes cannot be shown in this machine's file manager.
    bool offersReveal = true;

    static constexpr double headerHeight = 18;
    static constexpr double rowSpacing = 3;
    static constexpr double barHeight = 6;
    static constexpr double iconSize = 16;
    static constexpr double headerSpacing = 6;
    static constexpr double legendSpacing = 12;
    static constexpr double listSpacing = 8;

    // A list of the volumes under the title, each row read as it shows:
    // name, free space and the legend's amounts.
    AccessibleView accessibleView() const;

    static VolumeListModel make(const std::optional<SystemReading>& reading, bool isRemote);

    // df's Used: total − available, 0 when that is negative or overflows.
    static std::int64_t used(const VolumeReading& volume);
    // available − free, 0 when that is negative or overflows.
    static std::int64_t purgeable(const VolumeReading& volume);
    // Green below 60 % used (or without a size), yellow below 85 %, red beyond.
    static ThemeColor usageColor(const VolumeReading& volume);
    static std::vector<LegendItem> legend(const VolumeReading& volume);
    // By what the volume is: network shares, optical discs, removable
    // drives, else a hard disk. Nothing on the file system is looked at.
    static Icon icon(const VolumeReading& volume);
    // The path of a volume's directory file URL ("file:///media/a%20b/" →
    // "/media/a b"); a text that is no file URL is taken as a path.
    static std::string mountPath(const std::string& url);
    // The text of the menu item that shows a volume in the file manager.
    static QString revealText();
};

} // namespace tavrick
