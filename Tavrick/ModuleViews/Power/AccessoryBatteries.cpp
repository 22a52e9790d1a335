#include "ModuleViews/Power/AccessoryBatteries.h"

#include "App/Monitor/Monitor.h"
#include "Components/Cards/CardHeader.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/ShownWhen.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

double percentWidth(const AccessoryRing& ring) { return textWidth(formatPercent(ring.part.charge, 0), Fonts::caption()); }

} // namespace

AccessoryBatteries::AccessoryBatteries(Monitor& monitor, double ringSize, bool compact, QWidget* parent)
    : QWidget(parent), monitor_(monitor), ringSize_(ringSize), compact_(compact) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &AccessoryBatteries::refresh);
}

void AccessoryBatteries::refresh() {
    const double before = model_.height();
    model_ = AccessoryBatteriesModel::make(monitor_.reading(), ringSize_, compact_);
    setShownWhen(this, !model_.isEmpty());
    if (model_.height() != before) updateGeometry();
    update();
}

QSize AccessoryBatteries::sizeHint() const { return QSize(280, static_cast<int>(std::ceil(model_.height()))); }
QSize AccessoryBatteries::minimumSizeHint() const { return QSize(0, static_cast<int>(std::ceil(model_.height()))); }

std::vector<std::vector<QRectF>> AccessoryBatteries::ringRects(double width) const {
    std::vector<std::vector<QRectF>> out;
    const double entryHeight = model_.entryHeight();
    const double size = model_.ringSize;
    double top = 0;
    for (const auto& entry : model_.entries) {
        std::vector<QRectF> rects;
        if (model_.compact) {
            // The rings keep their size at the trailing edge; the name gives way.
            double ringsWidth = 0;
            for (const auto& ring : entry.rings)
                ringsWidth += size + AccessoryBatteriesModel::percentGap + percentWidth(ring);
            if (!entry.rings.empty())
                ringsWidth += AccessoryBatteriesModel::compactRingGap * static_cast<double>(entry.rings.size() - 1);
            double left = width - ringsWidth;
            for (const auto& ring : entry.rings) {
                rects.emplace_back(left, top + (entryHeight - size) / 2, size, size);
                left += size + AccessoryBatteriesModel::percentGap + percentWidth(ring) +
                        AccessoryBatteriesModel::compactRingGap;
            }
        } else {
            double left = 0;
            const double ringTop = top + entryHeight - size;
            for (std::size_t i = 0; i < entry.rings.size(); ++i) {
                rects.emplace_back(left, ringTop, size, size);
                left += size + AccessoryBatteriesModel::fullRingGap;
            }
        }
        out.push_back(std::move(rects));
        top += entryHeight + model_.spacing();
    }
    return out;
}

void AccessoryBatteries::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Many parts on a narrow view are cut at the frame, never drawn past it.
    painter.setClipRect(rect());
    const Appearance appearance = appearanceOf(this);
    const double width = this->width();
    const double entryHeight = model_.entryHeight();
    const auto rects = ringRects(width);
    const QRectF dirty = event->rect();
    double top = 0;
    for (std::size_t e = 0; e < model_.entries.size(); ++e) {
        const auto& entry = model_.entries[e];
        const QRectF entryRect(0, top, width, entryHeight);
        top += entryHeight + model_.spacing();
        if (!entryRect.intersects(dirty)) continue;
        if (model_.compact) {
            const double ringsLeft = rects[e].empty() ? width : rects[e].front().left();
            const double nameRight = std::max(0.0, ringsLeft - 4);
            drawTextLine(painter, QRectF(0, entryRect.top(), nameRight, entryHeight), entry.name, Fonts::caption(),
                         resolve({ColorName::secondary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
            for (std::size_t r = 0; r < entry.rings.size(); ++r) {
                const QRectF ringRect = rects[e][r];
                entry.rings[r].paint(painter, ringRect, appearance);
                const QString percent = formatPercent(entry.rings[r].part.charge, 0);
                drawTextLine(painter,
                             QRectF(ringRect.right() + AccessoryBatteriesModel::percentGap, entryRect.top(),
                                    percentWidth(entry.rings[r]) + 1, entryHeight),
                             percent, Fonts::caption(), resolve({ColorName::primary}, appearance));
            }
        } else {
            const double headerHeight = entryHeight - model_.ringSize - AccessoryBatteriesModel::headerGap;
            CardHeader{entry.name, std::nullopt}.paint(painter, QRectF(0, entryRect.top(), width, headerHeight),
                                                      appearance);
            for (std::size_t r = 0; r < entry.rings.size(); ++r) entry.rings[r].paint(painter, rects[e][r], appearance);
        }
    }
}

bool AccessoryBatteries::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto rects = ringRects(width());
        for (std::size_t e = 0; e < rects.size(); ++e)
            for (std::size_t r = 0; r < rects[e].size(); ++r)
                if (rects[e][r].contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), plainToolTip(model_.entries[e].rings[r].toolTip()), this);
                    return true;
                }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tavrick
