#include "ModuleViews/Power/AccessoryBatteriesModel.h"

#include "Components/Formatting/OutsideText.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"

#include <algorithm>
#include <cmath>

namespace tavrick {

double AccessoryBatteriesModel::entryHeight() const {
    if (compact) return std::max(ringSize, std::ceil(lineHeight(Fonts::caption())));
    return std::ceil(lineHeight(Fonts::caption(QFont::DemiBold))) + headerGap + ringSize;
}

double AccessoryBatteriesModel::height() const {
    if (entries.empty()) return 0;
    const double count = static_cast<double>(entries.size());
    return count * entryHeight() + (count - 1) * spacing();
}

AccessoryBatteriesModel AccessoryBatteriesModel::make(const std::optional<SystemReading>& reading, double ringSize,
                                                      bool compact) {
    AccessoryBatteriesModel model;
    model.ringSize = std::isfinite(ringSize) ? std::clamp(ringSize, 8.0, 200.0) : 56;
    model.compact = compact;
    if (!reading || !reading->accessories) return model;
    for (const AccessoryBattery& accessory : *reading->accessories) {
        Entry entry{accessory.id, outsideText(accessory.name, 120), {}};
        for (const AccessoryBattery::Part& part : accessory.parts)
            entry.rings.push_back({part, accessorySymbol(part.id, accessory.name, accessory.category), model.ringSize});
        model.entries.push_back(std::move(entry));
    }
    return model;
}

} // namespace tavrick
