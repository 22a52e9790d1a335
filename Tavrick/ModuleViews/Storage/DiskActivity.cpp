/*
 * Shows the disks' activity as a title, a history chart and a hand-painted list of disks, stacked
 * in a vertical layout. Each refresh builds a new model from the monitor's reading and history,
 * then hands it to the three children and to the accessibility views. The list keeps only a
 * pointer to the model held by the outer widget. Its painting, tooltips, height and accessible
 * rows all take their geometry from one function, so they agree on where a disk is. Heights depend
 * on the width, because a narrower grid needs more rows.
 */
#include "ModuleViews/Storage/DiskActivity.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Rows/StatRow.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Support/AccessibleView.h"
#include "ModuleViews/MonitorChartContext.h"
#include "ModuleViews/MonitorRefresh.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tavrick {

// The disks under the chart: blocks one under another for up to three,
// else compact tiles in a grid. Each shows its tooltip.
class DiskActivity::Entries : public QWidget {
public:
    explicit Entries(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setModel(const DiskActivityModel* model) {
        const std::size_t before = model_ ? model_->disks.size() : 0;
        const bool tiles = model_ && model_->usesTiles;
        // Borrowed, not copied: the model must stay at this address for as long as the list may
        // paint or answer a tooltip.
        model_ = model;
        if (before != model_->disks.size() || tiles != model_->usesTiles) updateGeometry();
        // Repaints even when the number of disks is the same, since the rates and colours may
        // differ.
        update();
    }

    // Must match the block drawn in paintEvent: the name line with 2 extra, then two stat rows,
    // each with a gap of 2 above it.
    static double blockHeight() {
        return lineHeight(Fonts::callout()) + 2 + 2 * (StatRow{}.sizeHint().height() + 2);
    }
    // Must match the tile drawn in paintEvent: padding above and below, three caption lines, and
    // the two gaps of 1 between them.
    static double tileHeight() {
        return 2 * DiskActivityModel::tilePadding + 3 * lineHeight(Fonts::caption()) + 2;
    }

    // One rectangle per disk, in the order of the model's disks, so callers use the same index for
    // both. Without a model the result is empty.
    std::vector<QRectF> rects(double width) const {
        std::vector<QRectF> result;
        if (!model_) return result;
        const std::size_t count = model_->disks.size();
        if (!model_->usesTiles) {
            for (std::size_t i = 0; i < count; ++i)
                result.emplace_back(0, static_cast<double>(i) * (blockHeight() + DiskActivityModel::spacing), width,
                                    blockHeight());
            return result;
        }
        // At a width of 280 there are floor(286 / 86) = 3 columns, each (280 - 12) / 3 = 89.3
        // wide, so the fifth disk (index 4) lands in column 1 of row 1. The column count is at
        // least 1, which keeps the division valid.
        const int columns = DiskActivityModel::tileColumns(width);
        const double tileWidth = (width - (columns - 1) * DiskActivityModel::tileSpacing) / columns;
        for (std::size_t i = 0; i < count; ++i) {
            const double column = static_cast<double>(i % static_cast<std::size_t>(columns));
            const double row = static_cast<double>(i / static_cast<std::size_t>(columns));
            result.emplace_back(column * (tileWidth + DiskActivityModel::tileSpacing),
                                row * (tileHeight() + DiskActivityModel::tileSpacing), tileWidth, tileHeight());
        }
        return result;
    }

    double contentHeight(double width) const {
        const auto all = rects(width);
        // Rows only go down as the index grows, so the last rectangle has the lowest edge.
        return all.empty() ? 0 : all.back().bottom();
    }

    QSize sizeHint() const override {
        return QSize(280, qCeil(contentHeight(width() > 0 ? width() : 280)));
    }
    // The height follows the width (heightForWidth).
    QSize minimumSizeHint() const override { return QSize(100, 0); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return qCeil(contentHeight(width)); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!model_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = appearanceOf(this);
        const auto all = rects(width());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const DiskActivityModel::Disk& disk = model_->disks[i];
            const QRectF rect = all[i];
            if (model_->usesTiles) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(resolve({ColorName::cardFill}, appearance));
                painter.drawRoundedRect(rect, 6, 6);
                const QFont font = Fonts::caption();
                const double line = lineHeight(font);
                const QRectF inner = rect.adjusted(DiskActivityModel::tilePadding, DiskActivityModel::tilePadding,
                                                   -DiskActivityModel::tilePadding, -DiskActivityModel::tilePadding);
                drawTextLine(painter, QRectF(inner.left(), inner.top(), inner.width(), line), disk.idText, font,
                             resolve({ColorName::secondary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
                drawTextLine(painter, QRectF(inner.left(), inner.top() + line + 1, inner.width(), line), disk.readLine,
                             font, resolve(disk.readColor, appearance));
                drawTextLine(painter, QRectF(inner.left(), inner.top() + 2 * (line + 1), inner.width(), line),
                             disk.writeLine, font, resolve(disk.writeColor, appearance));
                continue;
            }
            const QFont font = Fonts::callout();
            const double line = lineHeight(font) + 2;
            const double kindWidth = textWidth(disk.kind, font);
            // The kind keeps its full width and the name gives way: in a block 280 wide with a
            // kind of 50, the name gets at most 222 and is elided in the middle. The floor of 0
            // covers blocks too narrow for the kind itself.
            const double nameWidth = std::min(textWidth(disk.name, font), std::max(0.0, rect.width() - kindWidth - 8));
            drawTextLine(painter, QRectF(rect.left(), rect.top(), nameWidth, line), disk.name, font,
                         resolve({ColorName::primary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
            drawTextLine(painter, QRectF(rect.left() + nameWidth + 8, rect.top(), kindWidth, line), disk.kind, font,
                         resolve({ColorName::secondary}, appearance));
            // The two rows below take their colours from the chart's series by position, so the
            // model must keep reads at 0 and writes at 1. It fills the series before it adds a
            // disk, so both exist whenever this loop runs.
            const double rowHeight = StatRow{}.sizeHint().height();
            //: What the disks read: a chart's series named under the pointer, a disk's read rate, a drive's bytes read over its life
            StatRow{QCoreApplication::translate("DiskActivity", "Read"), disk.readRate, model_->chart.series[0].color, std::nullopt}
                .paint(painter, QRectF(rect.left(), rect.top() + line + 2, rect.width(), rowHeight), appearance);
            //: What the disks write: a chart's series named under the pointer, and a disk's write rate
            StatRow{QCoreApplication::translate("DiskActivity", "Write"), disk.writeRate, model_->chart.series[1].color, std::nullopt}
                .paint(painter, QRectF(rect.left(), rect.top() + line + 2 + rowHeight + 2, rect.width(), rowHeight),
                       appearance);
        }
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && model_) {
            auto* help = static_cast<QHelpEvent*>(event);
            const auto all = rects(width());
            for (std::size_t i = 0; i < all.size(); ++i)
                if (all[i].contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), plainToolTip(model_->disks[i].toolTip), this);
                    return true;
                }
            // The pointer is in a gap or beside the last tile: an open tooltip is closed, and
            // ignoring the event lets Qt offer it to the parent widget.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QWidget::event(event);
    }

private:
    const DiskActivityModel* model_ = nullptr;
};

DiskActivity::DiskActivity(Monitor& monitor, double chartHeight, double window, QWidget* parent)
    : QWidget(parent), monitor_(&monitor), chartHeight_(chartHeight), window_(window) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(DiskActivityModel::spacing));
    title_ = new ComponentWidget<SectionTitle>(SectionTitle{}, this);
    chart_ = new HistoryChart(HistoryChartModel{}, this);
    entries_ = new Entries(this);
    layout->addWidget(title_);
    layout->addWidget(chart_);
    layout->addWidget(entries_);
    // Connected and first run only after the children exist, because refresh uses all three
    // without checking them.
    refreshOnReadingOrHistory(monitor, this, [this] { refresh(); });
    refresh();
}

// The children belong to this widget as their Qt parent, which deletes them, so nothing is deleted
// by hand.
DiskActivity::~DiskActivity() = default;

int DiskActivity::heightForWidth(int width) const {
    // The children one under another, 6 pt apart, each as high as it is
    // for the width (the disks' grid has as many rows as the width needs).
    int height = 0;
    int shown = 0;
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (QWidget* child : {title_, static_cast<QWidget*>(chart_), static_cast<QWidget*>(entries_)}) {
        // isHidden tells whether the child itself was hidden; isVisible would also be false while
        // the parent is not on screen yet, and the height would come out as 0.
        if (child->isHidden()) continue;
        height += child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
        ++shown;
    }
    // Gaps count only between shown children: heights of 20, 100 and 60 give 180 + 2 * 6 = 192,
    // and without the list 120 + 6 = 126. With none shown the maximum keeps the gap count from
    // going to -1.
    return height + std::max(0, shown - 1) * static_cast<int>(DiskActivityModel::spacing);
}

QSize DiskActivity::sizeHint() const {
    const int width = QWidget::width() > 0 ? QWidget::width() : 300;
    return QSize(300, heightForWidth(width));
}

void DiskActivity::resizeEvent(QResizeEvent* event) {
    // The preferred height follows the width: tell the layout once it changes.
    if (event->oldSize().width() != width()) updateGeometry();
    QWidget::resizeEvent(event);
}

QSize DiskActivity::minimumSizeHint() const {
    return QSize(120, 0);
}

void DiskActivity::refresh() {
    // The QPointer turns null once the monitor is destroyed; the widget then keeps showing its
    // last model.
    if (!monitor_) return;
    // Assigned in place, so the address the list holds stays the same from one refresh to the
    // next.
    model_ = DiskActivityModel::make(monitor_->reading(), monitor_->history(), chartHeight_, window_,
                                     liveSpanEnd(*monitor_));
    // Valid only because the constructor creates title_ as this very type; the member is declared
    // as a plain QWidget.
    static_cast<ComponentWidget<SectionTitle>*>(title_)->setComponent(SectionTitle{model_.title, std::nullopt});
    title_->setVisible(model_.isShown);
    chart_->setVisible(model_.isShown);
    // A reading whose disk part is empty still shows the title and chart, and only the list goes
    // away.
    entries_->setVisible(model_.isShown && !model_.disks.empty());
    // The title names the group; the chart is read by its series.
    setAccessibleView(*this, AccessibleView::element(QAccessible::Grouping, model_.title));
    if (model_.isShown) {
        // The monitor's context is applied to a copy, so the chart in model_ stays as the model
        // built it.
        HistoryChartModel chart = model_.chart;
        applyMonitorContext(chart, *monitor_);
        chart_->setModel(std::move(chart));
    }
    entries_->setModel(&model_);
    AccessibleView disks = model_.accessibleView();
    // Computes the rectangles from the list's width at the time of the call, so they follow a
    // resize without another refresh. Their order matches the accessible items, as both go through
    // the model's disks from first to last.
    disks.itemRect = rowRectsFrom([this] { return entries_->rects(entries_->width()); });
    setAccessibleView(*entries_, std::move(disks));
}

} // namespace tavrick
