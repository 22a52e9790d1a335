#pragma once

#include "ModuleViews/Fans/FanBoostLineModel.h"

#include <QPointer>
#include <QWidget>

namespace tavrick {

class SettingsStore;
struct Notice;
template <typename Component>
class ComponentWidget;

// One line under the fans while Fan Boost is on, saying what it does and
// where to change it; absent while it is automatic. Reads the model only.
class FanBoostLine : public QWidget {
    Q_OBJECT
public:
    FanBoostLine(FanBoostModel& model, SettingsStore* settings, QWidget* parent = nullptr);

    const std::optional<QString>& text() const { return text_; }
    void refresh();

private:
    QPointer<FanBoostModel> model_;
    SettingsStore* settings_;
    std::optional<QString> text_;
    ComponentWidget<Notice>* line_;
};

} // namespace tavrick
