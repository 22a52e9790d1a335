#pragma once

#include "ModuleViews/Power/FrozenEnergyNoticeModel.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tavrick {

class HelperClient;
template <typename Component>
class ComponentWidget;

// Stands in for the CPU and memory power while the chip's energy counters
// stand still or cannot be read here: why, and a button that installs (or starts)
// the helper that reads them. On a watched machine it never looks at this
// machine's helper.
class FrozenEnergyNotice : public QWidget {
    Q_OBJECT
public:
    // Without a helper client it shows the not-installed case without acting.
    FrozenEnergyNotice(HelperClient* helper, bool isRemote, QWidget* parent = nullptr);

    const FrozenEnergyNoticeModel& model() const { return model_; }
    QPushButton* button() const { return button_; }
    void refresh();

private:
    void act();

    QPointer<HelperClient> helper_;
    bool isRemote_;
    FrozenEnergyNoticeModel model_;
    ComponentWidget<Notice>* notice_;
    QPushButton* button_;
    ComponentWidget<Notice>* failure_;
};

} // namespace tavrick
