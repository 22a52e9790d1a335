/*
 * Lists the busiest network processes as painted rows under a title, with a spinner or a notice
 * when there are no rows to give. Data enters through setTraffic, either from the monitor's
 * signals by way of refresh or directly from a caller, and becomes a new model_. That model then
 * drives the accessible view, the painted pieces and the spinner's position. These three work out
 * the list's rectangle separately, from the title height, the spacing and the plan, so a change to
 * that geometry has to be made in all of them.
 */
#include "ModuleViews/Network/TopTraffic.h"

#include "Components/Processes/AppIcons.h"
#include "Components/Rows/IconRow.h"
#include "Components/Rows/Notice.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/BusyIndicator.h"
#include "Models/Network/TrafficSamplingModifier.h"

#include <algorithm>

namespace tavrick {

// The count is held between 0 and 1000, so -5 becomes 0 and 5000 becomes 1000.
TopTraffic::TopTraffic(TrafficMonitor* traffic, int count, QWidget* parent)
    : TiledView(parent), traffic_(traffic), count_(std::clamp(count, 0, 1000)) {
    busy_ = new BusyIndicator(BusyIndicator::small, this);
    busy_->hide();
    // Each of the three signals leads to the same refresh, which reads processes, time and failure
    // together, so the model is never built from one changed value alone.
    if (traffic) {
        sampling_ = new TrafficSamplingModifier(this, *traffic, false);
        connect(traffic, &TrafficMonitor::processesChanged, this, &TopTraffic::refresh);
        connect(traffic, &TrafficMonitor::updatedChanged, this, &TopTraffic::refresh);
        connect(traffic, &TrafficMonitor::failedChanged, this, &TopTraffic::refresh);
    }
    refresh();
}

TopTraffic::~TopTraffic() = default;

void TopTraffic::refresh() {
    // Without a monitor, whether none was given or it has since been destroyed, the empty list
    // carries no sample time, and the model therefore counts as waiting.
    if (traffic_)
        setTraffic(traffic_->processes(), traffic_->updated(), traffic_->failed());
    else
        setTraffic({}, std::nullopt, false);
}

void TopTraffic::setTraffic(const std::vector<TrafficMonitor::ProcessTraffic>& processes,
                            const std::optional<Date>& updated, bool failed) {
    // The model is replaced first because the item rectangles, layoutPieces and placeBusyIndicator
    // all read model_.
    model_ = TopTrafficModel::make(processes, updated, failed, count_);
    AccessibleView view = model_.accessibleView();
    // The rectangle is worked out when asked for, from the width and model of that moment, so it
    // stays right after a resize without setting a new view.
    view.itemRect = [this](int index) {
        const double top = SectionTitle{model_.title, std::nullopt}.sizeHint().height() + TopTrafficModel::spacing;
        const QRectF list(0, top, width(), model_.plan.height(TopTrafficModel::spacing));
        return FixedRows::slotRect(list, index, TopTrafficModel::spacing);
    };
    setAccessibleView(*this, std::move(view));
    relayout();
    placeBusyIndicator();
}

// The spinner is a child widget rather than a painted piece, so it has to be placed again for the
// new width.
void TopTraffic::resizeEvent(QResizeEvent* event) {
    TiledView::resizeEvent(event);
    placeBusyIndicator();
}

void TopTraffic::placeBusyIndicator() {
    // A failed read sets a notice and leaves no spinner; an empty list that has been sampled shows
    // its text instead.
    const bool waiting = model_.plan.showsEmpty && model_.waiting && !model_.notice;
    if (waiting) {
        const double top = SectionTitle{model_.title, std::nullopt}.sizeHint().height() + TopTrafficModel::spacing;
        const QRectF list(0, top, width(), model_.plan.height(TopTrafficModel::spacing));
        const QRectF slot = FixedRows::slotRect(list, 0, TopTrafficModel::spacing);
        // Centred vertically in the first slot: with the slot's centre at y 40 and a spinner 16
        // high, its top lands at 32.
        busy_->move(static_cast<int>(slot.left()), qRound(slot.center().y() - busy_->height() / 2.0));
    }
    busy_->setVisible(waiting);
}

// Pieces are laid out from the top down: the title, then either the notice alone or the rows, the
// empty slot and a blank piece covering the list. The painters capture their data by value, so a
// piece does not reach back into model_ when it is painted.
std::vector<TiledView::Piece> TopTraffic::layoutPieces(double width) const {
    std::vector<Piece> pieces;
    const SectionTitle title{model_.title, std::nullopt};
    const double titleHeight = title.sizeHint().height();
    pieces.push_back({QRectF(0, 0, width, titleHeight),
                      [title](QPainter& painter, const QRectF& at, Appearance appearance) { title.paint(painter, at, appearance); },
                      {}});
    const double top = titleHeight + TopTrafficModel::spacing;
    // The notice takes whatever height its text needs at this width, and the early return keeps
    // rows and blank slots from being added below it.
    if (model_.notice) {
        const Notice notice{QStringLiteral("exclamationmark.triangle"), *model_.notice};
        pieces.push_back({QRectF(0, top, width, notice.heightForWidth(width)),
                          [notice](QPainter& painter, const QRectF& at, Appearance appearance) {
                              notice.paint(painter, at, appearance);
                          },
                          {}});
        return pieces;
    }
    const QRectF list(0, top, width, model_.plan.height(TopTrafficModel::spacing));
    for (int i = 0; i < model_.plan.rows; ++i) {
        const TopTrafficModel::Row& row = model_.rows[static_cast<std::size_t>(i)];
        // The icon is looked up once per layout and captured, not fetched again on each paint.
        const QIcon icon = appIcon(row.iconPath);
        pieces.push_back({FixedRows::slotRect(list, i, TopTrafficModel::spacing),
                          [row, icon](QPainter& painter, const QRectF& rect, Appearance appearance) {
                              const QFont font = Fonts::callout();
                              const QRectF iconRect(rect.left(), rect.center().y() - IconRow::iconSize / 2,
                                                    IconRow::iconSize, IconRow::iconSize);
                              icon.paint(&painter, iconRect.toAlignedRect());
                              // A rate's frame grows with its text up to a third of the row; an
                              // absurd figure is cut short rather than cover the name.
                              const double widest = std::max(TopTrafficModel::rateWidth, rect.width() / 3);
                              // In a row 300 wide the limit is 100: a text of 50 gets 70, one of
                              // 85 gets 85 and one of 130 gets 100. In a row 180 wide a third is
                              // only 60, so the limit rises to 70 and both columns are exactly
                              // that; the upper bound can therefore never fall below the lower
                              // one, which std::clamp requires.
                              const double outWidth =
                                  std::clamp(textWidth(row.outRate, font), TopTrafficModel::rateWidth, widest);
                              const double inWidth =
                                  std::clamp(textWidth(row.inRate, font), TopTrafficModel::rateWidth, widest);
                              const QRectF out(rect.right() - outWidth, rect.top(), outWidth, rect.height());
                              // The columns are placed from the right edge inwards, so a wider
                              // outgoing rate pushes the incoming one to the left.
                              const QRectF in(out.left() - IconRow::spacing - inWidth, rect.top(), inWidth, rect.height());
                              drawTextLine(painter, out, row.outRate, font, resolve(Palette::sent, appearance), Qt::AlignRight);
                              drawTextLine(painter, in, row.inRate, font, resolve(Palette::received, appearance), Qt::AlignRight);
                              const double left = iconRect.right() + IconRow::spacing;
                              // The name gets what is left between icon and rates, down to zero
                              // but never a negative width, and is shortened in the middle so that
                              // its start and end stay readable.
                              drawTextLine(painter,
                                           QRectF(left, rect.top(), std::max(0.0, in.left() - IconRow::spacing - left), rect.height()),
                                           row.name, font, resolve({ColorName::primary}, appearance), Qt::AlignLeft,
                                           Qt::ElideMiddle);
                          },
                          row.toolTip});
    }
    if (model_.plan.showsEmpty) {
        // While waiting, the busy indicator stands in the slot.
        const bool waiting = model_.waiting;
        const QString empty = model_.emptyText;
        pieces.push_back({FixedRows::slotRect(list, 0, TopTrafficModel::spacing),
                          [waiting, empty](QPainter& painter, const QRectF& rect, Appearance appearance) {
                              if (!waiting) paintEmptyText(painter, rect, empty, appearance);
                          },
                          {}});
    }
    // The blank slots keep the list's height.
    if (list.height() > 0) pieces.push_back({list, {}, {}});
    return pieces;
}

} // namespace tavrick
