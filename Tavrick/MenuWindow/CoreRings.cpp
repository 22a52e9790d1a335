/*
 * Shows the load of each core as a ring in a grid, with a legend of averages per tier below.
 * CoreRingsModel::make() turns a CPU reading into plain values, and the widget replaces its whole
 * model at every reading and then only lays out and paints. Painting, tooltips and the accessible
 * rectangles all take their places from ringRect(), so they agree on where a ring is. The model's
 * height() and paintEvent() must add up the same rows, gaps and legend lines, or the legend is cut
 * off.
 */
#include "MenuWindow/CoreRings.h"

#include "App/Monitor/Monitor.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Labels/CoreTierColor.h"
#include "Components/Labels/ValueLabels.h"
#include "Components/Style/TextPainting.h"
#include "Style/ThemeColor.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <map>

namespace tavrick {

namespace {

class CoreRingsTexts {
    Q_DECLARE_TR_FUNCTIONS(CoreRingsTexts)
};

// A core's load, not capped: a core the kernel counts busier than full
// (user and system time overlapping at a sample's edges) reads "120%" and
// fills its ring. None for one that is not a number or past anything a
// core reports.
std::optional<double> loadOf(const CoreUsage& core) {
    const double load = core.user + core.system;
    // A sum below zero by no more than shareRounding is rounding noise and reads as an idle core,
    // not as a missing figure.
    if (load < 0 && load >= -shareRounding) return 0.0;
    return sensible(Quantity::rating, load);
}

// The result is the map key in CoreRingsModel::make(), and a std::map iterates in ascending key
// order, so these numbers set the order of the legend.
int tierOrder(CoreTier tier) {
    switch (tier) {
    case CoreTier::superCore:
        return 0;
    case CoreTier::performance:
        return 1;
    case CoreTier::efficiency:
        return 2;
    case CoreTier::other:
        return 3;
    }
    return 3;
}

} // namespace

CoreRingsModel CoreRingsModel::make(const std::optional<CPUReading>& cpu) {
    CoreRingsModel model;
    if (!cpu) return model;
    model.drawn = true;
    // The minimum is taken before the cast, so a large count cannot overflow the int. An empty
    // core list still gives one column, which keeps the column count fit to divide by.
    model.columns = std::clamp(static_cast<int>(std::min<std::size_t>(cpu->cores.size(), mostColumns)), 1, mostColumns);
    std::map<int, std::pair<CoreTier, std::pair<double, int>>> tiers;
    for (const CoreUsage& core : cpu->cores) {
        // A load that is no figure shows the dash and counts as none: it
        // must not bend a ring or an average.
        const std::optional<double> load = loadOf(core);
        Ring ring;
        ring.id = core.id;
        ring.tier = core.tier;
        ring.fraction = std::min(load.value_or(0), 1.0);
        //: Tooltip of a core's ring in the CPU details: the core's number, its tier ("Performance") and its load ("42%")
        ring.toolTip = CoreRingsTexts::tr("Core %1, %2: %3")
                           .arg(core.id)
                           .arg(coreTierName(core.tier), formatPercent(load, 0, Quantity::rating));
        model.rings.push_back(std::move(ring));
        // The first core of a tier creates its entry with sum and count at zero. Entries exist
        // only for tiers that have a core, so the average below never divides by zero.
        auto& tier = tiers[tierOrder(core.tier)];
        tier.first = core.tier;
        tier.second.first += load.value_or(0);
        tier.second.second += 1;
    }
    for (const auto& [order, tier] : tiers) {
        (void)order;
        // Sums the uncapped loads: cores at 0.5 and 1.2 average 0.85 and read "85%", although the
        // second ring is drawn just full.
        const double average = tier.second.first / tier.second.second;
        model.legend.push_back(LegendValue{coreTierLegendName(tier.first), formatPercent(average, 0, Quantity::rating),
                                           coreTierColor(tier.first)});
    }
    return model;
}

AccessibleView CoreRingsModel::accessibleView() const {
    QStringList cores;
    // Items keep the order of the rings, since refresh() hands an item's index straight to
    // ringRect().
    for (const Ring& ring : rings) cores << ring.toolTip;
    QStringList tiers;
    for (const LegendValue& value : legend) tiers << value.label + QLatin1Char(' ') + value.value;
    //: Read aloud for the CPU details' rings, one per core
    return AccessibleView::list(CoreRingsTexts::tr("Load per core"), cores, joinedForReading(tiers));
}

double CoreRingsModel::height() const {
    if (!drawn) return 0;
    const int rowCount = rows();
    // Two rows take two ring heights and one gap; the maximum keeps zero rows from subtracting a
    // gap.
    double total = rowCount * ringSize + std::max(0, rowCount - 1) * rowSpacing;
    for (const LegendValue& value : legend) total += legendSpacing + value.sizeHint().height();
    return total;
}

CoreRings::CoreRings(Monitor& monitor, QWidget* parent) : QWidget(parent), monitor_(&monitor) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&monitor, &Monitor::readingChanged, this, &CoreRings::refresh);
    // Fills the model at once, so the size hint is right before the next reading arrives.
    refresh();
}

void CoreRings::refresh() {
    if (!monitor_) return;
    const auto& reading = monitor_->reading();
    CoreRingsModel next = CoreRingsModel::make(reading ? reading->cpu : std::nullopt);
    // Compared before the move below, which overwrites the old model.
    const bool resized = next.height() != model_.height();
    model_ = std::move(next);
    AccessibleView view = model_.accessibleView();
    // Worked out when asked, so the rectangles stay right after the widget is resized.
    view.itemRect = [this](int index) { return ringRect(static_cast<std::size_t>(index)); };
    setAccessibleView(*this, std::move(view));
    // The vertical policy is fixed, so the layout must ask for the size hint again when the height
    // changes; other readings only repaint.
    if (resized) updateGeometry();
    update();
}

QSize CoreRings::sizeHint() const {
    // Rounded up, so a fractional height does not clip the last legend line.
    return QSize(260, static_cast<int>(std::ceil(model_.height())));
}

QRectF CoreRings::ringRect(std::size_t index) const {
    const int columns = std::max(1, model_.columns);
    // The columns share the width left after the gaps, but none gets narrower than minimumColumn.
    const double column = std::max(CoreRingsModel::minimumColumn,
                                   (width() - (columns - 1) * CoreRingsModel::columnSpacing) / columns);
    const double gridWidth = columns * column + (columns - 1) * CoreRingsModel::columnSpacing;
    // In a widget too narrow for the minimum columns the difference is negative; the grid then
    // starts at the left edge and runs past the right one.
    const double left = std::max(0.0, (width() - gridWidth) / 2);
    // Rings fill row by row: with four columns, index 6 lands in row 1, column 2, both counted
    // from zero.
    const int row = static_cast<int>(index) / columns;
    const int at = static_cast<int>(index) % columns;
    const double x = left + at * (column + CoreRingsModel::columnSpacing) + (column - CoreRingsModel::ringSize) / 2;
    const double y = row * (CoreRingsModel::ringSize + CoreRingsModel::rowSpacing);
    return QRectF(x, y, CoreRingsModel::ringSize, CoreRingsModel::ringSize);
}

void CoreRings::paintEvent(QPaintEvent*) {
    if (!model_.drawn) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    // A pen paints half its width on either side of the path, so this inset keeps the stroke
    // inside the ring's box.
    const double inset = CoreRingsModel::lineWidth / 2;
    for (std::size_t i = 0; i < model_.rings.size(); ++i) {
        const auto& ring = model_.rings[i];
        const QRectF box = ringRect(i).adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(resolve({ColorName::quaternary}, appearance), CoreRingsModel::lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
        // An idle core keeps just the grey track: the round caps could leave a dot even on an
        // empty arc.
        if (ring.fraction <= 0) continue;
        // The span below is negative to run clockwise: a fraction of 0.25 gives -1440 sixteenths,
        // a quarter turn from the top to the right.
        painter.setPen(QPen(resolve(coreTierColor(ring.tier), appearance), CoreRingsModel::lineWidth, Qt::SolidLine,
                            Qt::RoundCap));
        // From the top, clockwise; Qt counts sixteenths of a degree anticlockwise.
        painter.drawArc(box, 90 * 16, -static_cast<int>(std::lround(ring.fraction * 360 * 16)));
    }
    // The legend starts under the last row, at the same offset height() counts.
    double y = model_.rows() * CoreRingsModel::ringSize +
               std::max(0, model_.rows() - 1) * CoreRingsModel::rowSpacing;
    for (const LegendValue& value : model_.legend) {
        y += CoreRingsModel::legendSpacing;
        const double h = value.sizeHint().height();
        value.paint(painter, QRectF(0, y, width(), h), appearance);
        y += h;
    }
}

bool CoreRings::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The test uses the ring's whole square box, so its hollow middle answers too.
        for (std::size_t i = 0; i < model_.rings.size(); ++i)
            if (ringRect(i).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), plainToolTip(model_.rings[i].toolTip), this);
                return true;
            }
        QToolTip::hideText();
        // Between rings the event is ignored, which lets Qt offer it to the parent widget.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tavrick
