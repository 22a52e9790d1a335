/*
 * Shows memory as an optional headline, a pressure chart and a panel of details in one column.
 * Each refresh makes a new model from the reading, history and culprits and passes its parts to
 * the children. The headline choice is fixed at construction and steers both the panel's
 * visibility and whether the model has a headline at all.
 */
#include "ModuleViews/Memory/MemorySummary.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Support/PaintedPanel.h"

#include <QVBoxLayout>

namespace tavrick {

MemorySummary::MemorySummary(Monitor& monitor, double chartHeight, double window, bool showsHeadline, QWidget* parent)
    : MonitorView(monitor, parent), chartHeight_(chartHeight), window_(window), showsHeadline_(showsHeadline),
      headline_(new PaintedPanel(this)), chart_(new HistoryChart({}, this)), details_(new PaintedPanel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(MemorySummaryModel::spacing));
    layout->addWidget(headline_);
    layout->addWidget(chart_);
    layout->addWidget(details_);
    headline_->setVisible(showsHeadline);
    refreshNow();
}

void MemorySummary::refresh() {
    model_ = MemorySummaryModel::make(monitor()->reading(), monitor()->history(), culprits(), window_, chartHeight_,
                                      showsHeadline_);
    setHasContent(model_.isVisible);
    // Without a memory reading the children keep their last content, while the view itself reports
    // none.
    if (!model_.isVisible) return;
    if (model_.headline) {
        // A copy owned by the closures, so painting does not depend on model_, which the next
        // refresh replaces.
        const auto headline = std::make_shared<const MemorySummaryModel::Headline>(*model_.headline);
        headline_->setContent({[headline](double) { return headline->height(); },
                               [headline](QPainter& painter, const QRectF& rect, Appearance appearance) {
                                   headline->paint(painter, rect, appearance);
                               },
                               {}, 0, QString()});
    }
    chart_->setModel(model_.chart);
    const auto details = std::make_shared<const MemorySummaryModel::Details>(model_.details);
    details_->setContent({[details](double) { return details->height(); },
                          [details](QPainter& painter, const QRectF& rect, Appearance appearance) {
                              details->paint(painter, rect, appearance);
                          },
                          [details](QPointF point, QSizeF size) {
                              // The point is relative to the panel, so the rectangle starts at the
                              // origin; toolTipAt finds the paging rows within it by the same
                              // offsets as painting.
                              return details->toolTipAt(QRectF(QPointF(), size), point);
                          },
                          0, model_.accessibleName()});
}

} // namespace tavrick
