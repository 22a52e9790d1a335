#pragma once

#include "ModuleViews/Power/BatteryDetailsModel.h"

#include <QWidget>

class QPushButton;

namespace tavrick {

class Monitor;
class SettingsStore;
template <typename Component>
class ComponentWidget;
template <typename Component>
struct ComponentStack;

// The battery's health and the rest of its details; empty without a
// battery. "Health Over the Year" asks the window that shows it to open the
// Power page over the last twelve months (`healthOverYearRequested`).
class BatteryDetails : public QWidget {
    Q_OBJECT
public:
    // `settings` gives the temperature unit; Celsius without it.
    BatteryDetails(Monitor& monitor, bool isRemote, SettingsStore* settings, QWidget* parent = nullptr);

    const BatteryDetailsModel& model() const { return model_; }
    void refresh();

signals:
    void healthOverYearRequested();

private:
    Monitor& monitor_;
    bool isRemote_;
    SettingsStore* settings_;
    BatteryDetailsModel model_;
    ComponentWidget<SectionTitle>* title_;
    ComponentWidget<ComponentStack<StatRow>>* healthRows_;
    QPushButton* link_;
    ComponentWidget<ComponentStack<StatRow>>* rows_;
};

} // namespace tavrick
