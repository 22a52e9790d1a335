#pragma once

#include "Readings/CPU/CPUReading.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tavrick {

class Monitor;

// The load averages and the time since the machine started, the last card
// of the CPU details.
struct LoadAndUptimeModel {
    static constexpr double spacing = 4;

    // Nothing is drawn without a CPU part.
    bool drawn = false;
    // The averages with two decimals in the user's locale, a dash for one
    // that is not a number, joined by spaces.
    QString load;
    QString uptime;

    static LoadAndUptimeModel make(const std::optional<CPUReading>& cpu);
    // What a screen reader reads: "Load 1.50 1.25 0.75, uptime 2 h".
    QString accessibleName() const;
    bool operator==(const LoadAndUptimeModel&) const = default;
};

class LoadAndUptime : public QWidget {
    Q_OBJECT
public:
    explicit LoadAndUptime(Monitor& monitor, QWidget* parent = nullptr);

    const LoadAndUptimeModel& model() const { return model_; }
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Monitor> monitor_;
    LoadAndUptimeModel model_;
};

} // namespace tavrick
