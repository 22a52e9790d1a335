#pragma once

#include "ModuleViews/Power/ChipPowerModel.h"

#include <QWidget>

class QLabel;

namespace tavrick {

class FrozenEnergyNotice;
class HelperClient;
class Monitor;
template <typename Component>
class ComponentWidget;
template <typename Component>
struct ComponentStack;

// The chip's power by part, or the GPU's alone with the reason the rest is
// missing, or the sentence that the machine reports none of its parts;
// nothing without a power reading.
class ChipPower : public QWidget {
    Q_OBJECT
public:
    ChipPower(Monitor& monitor, HelperClient* helper, bool isRemote, QWidget* parent = nullptr);

    const ChipPowerModel& model() const { return model_; }
    FrozenEnergyNotice* frozenNotice() const { return frozen_; }
    void refresh();

private:
    Monitor& monitor_;
    ChipPowerModel model_;
    ComponentWidget<SectionTitle>* title_;
    ComponentWidget<ComponentStack<StatRow>>* rows_;
    bool isRemote_;
    FrozenEnergyNotice* frozen_;
    ComponentWidget<Notice>* notice_;
    QLabel* missing_;
};

} // namespace tavrick
