#pragma once

#include "Components/Cards/LegendValue.h"
#include "Components/Support/AccessibleView.h"
#include "Readings/CPU/CPUReading.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace tavrick {

class Monitor;

// A ring per CPU core with a legend of each tier's average load, the first
// card of the CPU details.
struct CoreRingsModel {
    static constexpr double ringSize = 24;
    static constexpr double lineWidth = 3;
    static constexpr double columnSpacing = 4;
    static constexpr double rowSpacing = 4;
    static constexpr double minimumColumn = 10;
    static constexpr double legendSpacing = 8;
    static constexpr int mostColumns = 9;

    struct Ring {
        std::int64_t id = 0;
        CoreTier tier = CoreTier::other;
        // The drawn share of the ring, 0 to 1.
        double fraction = 0;
        QString toolTip;
    };

    // Nothing is drawn without a CPU part.
    bool drawn = false;
    int columns = 1;
    std::vector<Ring> rings;
    std::vector<LegendValue> legend;

    static CoreRingsModel make(const std::optional<CPUReading>& cpu);

    // "Load per core": a list of the cores, each read as its ring's tooltip,
    // described by the tiers' averages.
    AccessibleView accessibleView() const;

    int rows() const { return columns > 0 ? (static_cast<int>(rings.size()) + columns - 1) / columns : 0; }
    double height() const;
};

class CoreRings : public QWidget {
    Q_OBJECT
public:
    explicit CoreRings(Monitor& monitor, QWidget* parent = nullptr);

    const CoreRingsModel& model() const { return model_; }
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF ringRect(std::size_t index) const;

    QPointer<Monitor> monitor_;
    CoreRingsModel model_;
};

} // namespace tavrick
