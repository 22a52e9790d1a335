#pragma once

#include "ModuleViews/TiledView.h"
#include "ModuleViews/Storage/DriveHealthModel.h"

#include <QPointer>

namespace tavrick {

class Monitor;
class SamplingModifier;
class SettingsStore;

// What the NVMe drives report of their own health. With several drives a
// table when `table`, else tiles. While its window can be seen it asks the
// monitor for the volumes part, which brings the drives with it.
// Temperatures follow the "temperatureUnit" setting.
class DriveHealthView : public TiledView {
    Q_OBJECT
public:
    DriveHealthView(Monitor& monitor, bool table, SettingsStore* settings = nullptr, QWidget* parent = nullptr);
    ~DriveHealthView() override;

    const DriveHealthModel& model() const { return model_; }
    SamplingModifier* sampling() const { return sampling_; }
    void refresh();

    static constexpr double tileMinimumWidth = 80;
    static constexpr double columnSpacing = 14;

protected:
    std::vector<Piece> layoutPieces(double width) const override;

private:
    bool fahrenheit() const;

    QPointer<Monitor> monitor_;
    bool table_;
    QPointer<SettingsStore> settings_;
    DriveHealthModel model_;
    SamplingModifier* sampling_;
};

} // namespace tavrick
