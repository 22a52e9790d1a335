/*
 * Lays out the head of the power views and paints the charge with its state. The widgets are built
 * once; refresh makes a new model when the monitor's reading or history changes and hands its
 * pieces to them. Either the sentence about missing parts is visible or the headline and chart
 * are, never both. The rows and the notice below follow the model on their own.
 */
#include "ModuleViews/Power/PowerSummary.h"

#include "App/Monitor/Monitor.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Rows/ComponentStack.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "ModuleViews/MissingPart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavrick {

// Takes the wider line and the sum of both heights, rounded up so that a fraction of a pixel does
// not clip the text. Text widths of 41.2 and 63.5 give a width of 64. The fonts must match those
// in paint, or the space asked for no longer fits what is drawn.
QSizeF ChargeState::sizeHint() const {
    const QFont chargeFont = Fonts::title3(QFont::DemiBold);
    const QFont stateFont = Fonts::caption();
    return {std::ceil(std::max(textWidth(charge, chargeFont), textWidth(state, stateFont))),
            std::ceil(lineHeight(chargeFont) + lineHeight(stateFont))};
}

void ChargeState::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const QFont chargeFont = Fonts::title3(QFont::DemiBold);
    const QFont stateFont = Fonts::caption();
    // The height of the charge line is also the offset of the state line, so the two stack without
    // a gap, as sizeHint counts them.
    const double top = lineHeight(chargeFont);
    drawTextLine(painter, QRectF(rect.left(), rect.top(), rect.width(), top), charge, chargeFont,
                 resolve({ColorName::primary}, appearance), Qt::AlignRight);
    drawTextLine(painter, QRectF(rect.left(), rect.top() + top, rect.width(), lineHeight(stateFont)), state, stateFont,
                 resolve({ColorName::secondary}, appearance), Qt::AlignRight);
}

PowerSummary::PowerSummary(Monitor& monitor, double chartHeight, double window, bool isRemote, QWidget* parent)
    : QWidget(parent), monitor_(monitor), chartHeight_(chartHeight), window_(window), isRemote_(isRemote) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(PowerSummaryModel::spacing));
    missing_ = missingPartLabel(MissingPart::power, isRemote);
    column->addWidget(missing_);
    head_ = new QWidget();
    auto* head = new QHBoxLayout(head_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(16);
    headline_ = new ComponentWidget<HeadlineValue>();
    charge_ = new ComponentWidget<ChargeState>();
    head->addWidget(headline_, 0, Qt::AlignTop);
    // The stretch takes up the spare width and pushes the charge to the trailing edge.
    head->addStretch(1);
    head->addWidget(charge_, 0, Qt::AlignTop);
    column->addWidget(head_);
    chart_ = new HistoryChart();
    column->addWidget(chart_);
    rows_ = new ComponentWidget<ComponentStack<StatRow>>();
    column->addWidget(rows_);
    notice_ = new ComponentWidget<Notice>();
    column->addWidget(notice_);
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &PowerSummary::refresh);
    // The chart is drawn from the history, so a change there needs a refresh even when the reading
    // is the same.
    connect(&monitor_, &Monitor::historyChanged, this, &PowerSummary::refresh);
}

void PowerSummary::refresh() {
    model_ = PowerSummaryModel::make(monitor_, chartHeight_, window_, isRemote_);
    // Without a battery or the system's power the sentence says so where the
    // figure and its chart would be.
    missing_->setVisible(model_.missing.has_value());
    if (model_.missing) missing_->setText(*model_.missing);
    head_->setVisible(!model_.missing);
    chart_->setVisible(!model_.missing);
    // The headline and chart are set even while hidden, so they are up to date when a later
    // reading brings them back. Before the first reading there is no sentence, and they are
    // visible with the missing value.
    headline_->setComponent(model_.headline);
    charge_->setVisible(model_.charge.has_value());
    if (model_.charge) charge_->setComponent({*model_.charge, model_.state});
    chart_->setModel(model_.chart);
    rows_->setVisible(!model_.rows.empty());
    rows_->setComponent({model_.rows, PowerSummaryModel::rowSpacing});
    notice_->setVisible(model_.notice.has_value());
    if (model_.notice) notice_->setComponent(*model_.notice);
}

} // namespace tavrick
