#include "ModuleViews/Storage/VolumeSpaceChart.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Support/AccessibleView.h"
#include "History/HistorySlice.h"
#include "ModuleViews/MonitorChartContext.h"
#include "ModuleViews/MonitorRefresh.h"

#include <QVBoxLayout>

#include <cmath>

namespace tavrick {

namespace {

// A volume's name at the left and the summary of its change at the right,
// in the caption font; the name gives way first.
struct VolumeHeader {
    QString name;
    QString summary;

    QSizeF sizeHint() const {
        const QFont font = Fonts::caption();
        return {std::ceil(textWidth(name, font) + 8 + textWidth(summary, font)), std::ceil(lineHeight(font) + 2)};
    }
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
        const QFont font = Fonts::caption();
        const double summaryWidth = std::min(textWidth(summary, font), rect.width());
        drawTextLine(painter, QRectF(rect.right() - summaryWidth, rect.top(), summaryWidth, rect.height()), summary, font,
                     resolve({ColorName::secondary}, appearance), Qt::AlignRight);
        drawTextLine(painter, QRectF(rect.left(), rect.top(), std::max(0.0, rect.width() - summaryWidth - 8), rect.height()),
                     name, font, resolve({ColorName::primary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
    }
};

} // namespace

struct VolumeSpaceChart::Block {
    QSpacerItem* spacer = nullptr;
    ComponentWidget<VolumeHeader>* header = nullptr;
    HistoryChart* chart = nullptr;
};

VolumeSpaceChart::VolumeSpaceChart(Monitor& monitor, double chartHeight, double window,
                                   std::shared_ptr<const HistorySlice> slice, QWidget* parent)
    : QWidget(parent), monitor_(&monitor), chartHeight_(chartHeight), window_(window), slice_(std::move(slice)),
      layout_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    title_ = new ComponentWidget<SectionTitle>(SectionTitle{}, this);
    layout_->addWidget(title_);
    refreshOnReadingOrHistory(monitor, this, [this] { refresh(); });
    refresh();
}

VolumeSpaceChart::~VolumeSpaceChart() = default;

void VolumeSpaceChart::refresh() {
    if (!monitor_) return;
    // Looking back too, a series the slice lacks is read from the live
    // history up to the live reading.
    model_ =
        VolumeSpaceChartModel::make(monitor_->reading(), monitor_->history(), slice_, window_, liveSpanEnd(*monitor_));
    static_cast<ComponentWidget<SectionTitle>*>(title_)->setComponent(SectionTitle{model_.title, std::nullopt});
    title_->setVisible(!model_.isEmpty());
    // The title names the group; each volume's header reads its name and
    // change, and its chart is read by its series.
    setAccessibleView(*this, AccessibleView::element(QAccessible::Grouping, model_.title));

    // Blocks are kept and refilled; only a change in their number adds or
    // removes widgets.
    while (blocks_.size() < model_.blocks.size()) {
        auto block = std::make_unique<Block>();
        block->header = new ComponentWidget<VolumeHeader>(VolumeHeader{}, this);
        block->chart = new HistoryChart(HistoryChartModel{}, this);
        block->spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout_->addItem(block->spacer);
        layout_->addWidget(block->header);
        layout_->addWidget(block->chart);
        blocks_.push_back(std::move(block));
    }
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = *blocks_[i];
        const bool shown = i < model_.blocks.size();
        block.header->setVisible(shown);
        block.chart->setVisible(shown);
        // 8 pt above each shown block, none for a hidden one.
        block.spacer->changeSize(0, shown ? VolumeSpaceChartModel::spacing : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        if (!shown) continue;
        const VolumeSpaceChartModel::Block& data = model_.blocks[i];
        block.header->setComponent(VolumeHeader{data.name, data.summary});
        setAccessibleView(*block.header, AccessibleView::element(QAccessible::StaticText,
                                                                 joinedForReading({data.name, data.summary})));
        HistoryChartModel chart = VolumeSpaceChartModel::chart(data, chartHeight_, window_, slice_);
        applyMonitorContext(chart, *monitor_);
        block.chart->setModel(std::move(chart));
    }
    layout_->invalidate();
    updateGeometry();
}

} // namespace tavrick
