/*
 * Turns the CPU part of a reading into ready-made texts, colours and shares, then measures, paints
 * and hit-tests them as a list. make() does all the formatting, so the later methods work from the
 * stored entries without the reading. rowRects() and frequencyRect() hold the geometry that
 * painting and tooltips share. height() adds up the same distances on its own, so a change to how
 * rows are stacked has to be made in both.
 */
#include "ModuleViews/CPU/ClusterListModel.h"

#include "Components/Bars/CapsuleBars.h"
#include "Components/Cards/LegendValue.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Labels/CoreTierColor.h"
#include "Components/Labels/ValueLabels.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "ModuleViews/ModuleLayout.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

// Gives tr() a translation context, as the model is a plain struct and no QObject. The class name
// is that context, so renaming it would cut the texts off from translations filed under it.
class ClusterTexts {
    Q_DECLARE_TR_FUNCTIONS(ClusterTexts)
};

double rowHeight() {
    return lineHeight(Fonts::callout());
}

} // namespace

QString ClusterListModel::frequencyToolTip(const ClusterReading& cluster) {
    QStringList lines;
    //: Tooltip of a CPU cluster's frequency on the CPU page: the frequency its power manager delivered, such as 3.20 GHz
    lines << ClusterTexts::tr("Delivered: %1").arg(formatFrequency(measured(cluster.deliveredMHz)));
    //: Tooltip of a CPU cluster's frequency on the CPU page: the frequency its cores asked for, such as 3.20 GHz
    lines << ClusterTexts::tr("Requested: %1").arg(formatFrequency(measured(cluster.requestedMHz)));
    if (cluster.active)
        //: Tooltip of a CPU cluster's frequency on the CPU page: the share of the time the cluster was running, such as 45%
        lines << ClusterTexts::tr("Active: %1 of the time").arg(formatPercent(measured(cluster.active), 0));
    if (cluster.maxMHz)
        //: Tooltip of a CPU cluster's frequency on the CPU page: the cluster's highest frequency, such as 4.05 GHz
        lines << ClusterTexts::tr("Maximum: %1").arg(formatFrequency(measured(cluster.maxMHz)));
    return lines.join(QLatin1Char('\n'));
}

ClusterListModel ClusterListModel::make(const std::optional<SystemReading>& reading, bool showsTitle) {
    ClusterListModel model;
    if (!reading || !reading->cpu || reading->cpu->clusters.empty()) return model;
    model.isVisible = true;
    //: Title of the CPU's core clusters (performance, efficiency) on the CPU page
    if (showsTitle) model.title = ClusterTexts::tr("Clusters");
    for (const ClusterReading& cluster : reading->cpu->clusters) {
        Entry entry;
        entry.name = cluster.name;
        entry.color = coreTierColor(cluster.tier);
        entry.title = clusterTitle(cluster);
        entry.cores = coreCountText(cluster.cores);
        // Power stays unset when it was not measured, and paint() then gives its room to the title
        // and core count. The frequency differs: it goes through the formatter even when missing.
        if (const std::optional<double> watts = measured(cluster.watts)) entry.watts = formatWatts(watts);
        entry.frequency = formatFrequency(measured(cluster.mhz()));
        entry.frequencyToolTip = frequencyToolTip(cluster);
        // Past this point a missing share cannot be told from an idle cluster: both are 0 in the
        // bar and in the accessible name.
        entry.usage = sensibleShare(cluster.usage).value_or(0);
        model.entries.push_back(std::move(entry));
    }
    return model;
}

double ClusterListModel::height() const {
    if (!isVisible) return 0;
    double height = 0;
    if (title) height += SectionTitle{*title, std::nullopt}.sizeHint().height() + spacing;
    const double entry = rowHeight() + entrySpacing + barHeight;
    height += static_cast<double>(entries.size()) * entry;
    // Gaps lie between entries, not after the last. With a text line of 16 and no title, two
    // entries take 2 * (16 + 3 + 5) + 6 = 54. The test also keeps size() - 1 from wrapping round
    // on an empty list.
    if (entries.size() > 1) height += static_cast<double>(entries.size() - 1) * spacing;
    return height;
}

std::vector<QRectF> ClusterListModel::rowRects(const QRectF& rect) const {
    std::vector<QRectF> rows;
    double y = rect.top();
    if (title) y += SectionTitle{*title, std::nullopt}.sizeHint().height() + spacing;
    const double row = rowHeight();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        rows.emplace_back(rect.left(), y, rect.width(), row);
        // Steps over the bar as well, since a row rectangle covers the text line alone: with a
        // line of 16 the next row starts 30 further down.
        y += row + entrySpacing + barHeight + spacing;
    }
    return rows;
}

QRectF ClusterListModel::frequencyRect(const Entry& entry, const QRectF& row) const {
    // Texts narrower than 64 still reserve 64, so the powers to their left end at the same x in
    // every such row. A wider text takes its full width and pushes its own row's power left.
    const double width = std::max(frequencyMinimumWidth, textWidth(entry.frequency, Fonts::callout()));
    return QRectF(row.right() - width, row.top(), std::min(width, row.width()), row.height());
}

void ClusterListModel::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    if (!isVisible) return;
    if (title) {
        const SectionTitle section{*title, std::nullopt};
        section.paint(painter, QRectF(rect.left(), rect.top(), rect.width(), section.sizeHint().height()), appearance);
    }
    const QFont font = Fonts::callout();
    const std::vector<QRectF> rows = rowRects(rect);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const QRectF& row = rows[i];
        const QColor color = resolve(entry.color, appearance);
        paintDot(painter, QPointF(row.left() + dotSize / 2, row.center().y()), dotSize, color);
        // From the right: the frequency, then the power; the title and the
        // core count share what is left, the title first.
        const QRectF frequency = frequencyRect(entry, row);
        drawTextLine(painter, frequency, entry.frequency, font, resolve({ColorName::primary}, appearance),
                     Qt::AlignRight);
        // right and left close in on the space still free. In a row from 0 to 300 with a frequency
        // 64 wide, right starts at 228; a power 40 wide takes 188 to 228 and leaves right at 180.
        // The title starts at 15, and if it is 100 wide the core count gets 123 to 180.
        double right = frequency.left() - itemSpacing;
        if (entry.watts) {
            const double width = std::min(textWidth(*entry.watts, font), std::max(0.0, right - row.left()));
            drawTextLine(painter, QRectF(right - width, row.top(), width, row.height()), *entry.watts, font,
                         resolve({ColorName::secondary}, appearance), Qt::AlignRight);
            right -= width + itemSpacing;
        }
        double left = row.left() + dotSize + itemSpacing;
        const double free = std::max(0.0, right - left);
        const double titleWidth = std::min(textWidth(entry.title, font), free);
        drawTextLine(painter, QRectF(left, row.top(), titleWidth, row.height()), entry.title, font,
                     resolve({ColorName::primary}, appearance));
        left += titleWidth + itemSpacing;
        drawTextLine(painter, QRectF(left, row.top(), std::max(0.0, right - left), row.height()), entry.cores, font,
                     resolve({ColorName::secondary}, appearance));
        UsageBar{entry.usage, entry.color, barHeight}.paint(
            painter, QRectF(row.left(), row.bottom() + entrySpacing, row.width(), barHeight), appearance);
    }
}

// Hit-tests the rectangle that paint() drew the frequency in, so `rect` has to be the one passed
// to paint(). Points elsewhere give an empty string.
QString ClusterListModel::toolTipAt(const QRectF& rect, QPointF point) const {
    const std::vector<QRectF> rows = rowRects(rect);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (frequencyRect(entries[i], rows[i]).contains(point)) return entries[i].frequencyToolTip;
    return {};
}

QString ClusterListModel::accessibleName() const {
    QStringList parts;
    if (title) parts << *title;
    for (const Entry& entry : entries) {
        // Spoken in the order seen from left to right, with the bar's share last as it has no text
        // on screen.
        QStringList entryParts{entry.title, entry.cores};
        if (entry.watts) entryParts << *entry.watts;
        entryParts << entry.frequency << formatPercent(entry.usage, 0);
        parts << entryParts.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace tavrick
