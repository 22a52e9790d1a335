#pragma once

#include "ModuleViews/Sensors/AllSensorsModel.h"

#include <QWidget>

#include <memory>

class QToolButton;

namespace tavrick {

class Monitor;
class SamplingModifier;
class SettingsStore;
class SensorGrid;

// Every temperature sensor, in a group that opens and closes. Only while
// it is open (and its window can be seen) does it ask the monitor for the
// sensors outside the named groups; each time it comes on screen it opens
// or closes as `expanded` says.
class AllSensors : public QWidget {
    Q_OBJECT
public:
    AllSensors(Monitor& monitor, SettingsStore* settings, bool expanded, QWidget* parent = nullptr);
    ~AllSensors() override;

    const AllSensorsModel& model() const { return model_; }
    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);
    SamplingModifier* sampling() const { return sampling_.get(); }
    QToolButton* toggle() const { return toggle_; }
    void refresh();
    // What the window's visibility reports (also for tests).
    void setOnScreen(bool visible);

private:
    void updateDemand();

    Monitor& monitor_;
    SettingsStore* settings_;
    bool expanded_;
    bool isExpanded_ = false;
    bool onScreen_ = false;
    AllSensorsModel model_;
    std::unique_ptr<SamplingModifier> sampling_;
    QToolButton* toggle_;
    SensorGrid* grid_;
};

// The grid of sensors under their group titles, columns at least 150 pt
// wide; a long name is shortened in its middle, never cut at the edge.
class SensorGrid : public QWidget {
public:
    explicit SensorGrid(QWidget* parent = nullptr);
    void setModel(const AllSensorsModel* model);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Placed {
        QRectF rect;
        const AllSensorsModel::Cell* cell = nullptr;
        QString title;
    };
    std::vector<Placed> place(double width) const;
    // The grid's height follows its width: set after each change of either.
    void fitHeight();

    const AllSensorsModel* model_ = nullptr;
};

} // namespace tavrick
