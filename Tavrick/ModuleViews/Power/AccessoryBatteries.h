#pragma once

#include "ModuleViews/Power/AccessoryBatteriesModel.h"

#include <QWidget>

namespace tavrick {

class Monitor;

// The accessories' batteries: a header and large rings per accessory, or in
// compact form one line each with the percentage beside every ring. Takes
// no room without accessories. Asks for no sampling: the caller holds the
// demand for the battery part.
class AccessoryBatteries : public QWidget {
    Q_OBJECT
public:
    AccessoryBatteries(Monitor& monitor, double ringSize, bool compact, QWidget* parent = nullptr);

    const AccessoryBatteriesModel& model() const { return model_; }
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Monitor& monitor_;
    double ringSize_;
    bool compact_;
    AccessoryBatteriesModel model_;
};

} // namespace tavrick
