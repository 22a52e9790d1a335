#pragma once

#include "ModuleViews/Power/AccessoryRing.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavrick {

// The batteries of the accessories connected to the machine, one entry per
// accessory with a ring per battery. Empty with no accessory.
struct AccessoryBatteriesModel {
    static constexpr double compactSpacing = 6;
    static constexpr double fullSpacing = 10;
    static constexpr double compactRingGap = 10;
    static constexpr double fullRingGap = 12;
    static constexpr double percentGap = 4;
    static constexpr double headerGap = 6;

    struct Entry {
        std::string id;
        QString name;
        std::vector<AccessoryRing> rings;
    };

    std::vector<Entry> entries;
    double ringSize = 56;
    bool compact = false;

    bool isEmpty() const { return entries.empty(); }
    double spacing() const { return compact ? compactSpacing : fullSpacing; }
    // The height of one entry and of them all.
    double entryHeight() const;
    double height() const;

    static AccessoryBatteriesModel make(const std::optional<SystemReading>& reading, double ringSize, bool compact);
};

} // namespace tavrick
