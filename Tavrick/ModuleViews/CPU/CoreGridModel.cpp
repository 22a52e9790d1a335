/*
 * Builds one section of core tiles per CPU cluster and lays out, paints and describes them. make()
 * groups the reading's cores by cluster name and copies each core's recent history into its tile,
 * so the finished model needs neither the reading nor the history. place() is the one source of
 * geometry: height(), paint() and toolTipAt() each call it, so what is measured, drawn and
 * hit-tested agrees. The tiles of one paint share the fonts and metrics that
 * CoreTile::Text::make() collects.
 */
#include "ModuleViews/CPU/CoreGridModel.h"

#include "Components/Cards/BarHistories.h"
#include "Components/Cards/LegendValue.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Labels/CoreTierColor.h"
#include "Components/Labels/ValueLabels.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/RoundedFill.h"
#include "Components/Style/TextPainting.h"
#include "History/Metric.h"
#include "ModuleViews/ModuleLayout.h"

#include <QCoreApplication>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tavrick {

namespace {

class CoreTexts {
    Q_DECLARE_TR_FUNCTIONS(CoreTexts)
};

// Keeps the newest points, taking them to be at the end: 300 points start at index 44 and leave
// 256.
std::vector<double> valuesOf(const std::vector<HistoryPoint>& points) {
    const std::size_t first = points.size() > CoreTile::keptValues ? points.size() - CoreTile::keptValues : 0;
    std::vector<double> values;
    values.reserve(points.size() - first);
    for (std::size_t i = first; i < points.size(); ++i) values.push_back(points[i].value);
    return values;
}

QFont numberFont() {
    return Fonts::caption();
}

QFont busyFont() {
    return Fonts::callout(QFont::DemiBold);
}

double headerHeight() {
    return lineHeight(Fonts::callout());
}

constexpr double headerDot = 7;
constexpr double headerSpacing = 6;

} // namespace

// ---- tile -------------------------------------------------------------------

QString CoreTile::number() const {
    // A double holds every id a machine can have, and never overflows.
    return formatNumber(static_cast<double>(core.id) + 1, 0);
}

QString CoreTile::busy() const {
    // Both parts are needed: with one missing the share counts as unknown, not as the other part
    // alone. The sum is checked once more before formatting; 0.12 and 0.03 give 15%.
    const std::optional<double> user = measured(core.user);
    const std::optional<double> system = measured(core.system);
    return formatPercent(user && system ? measured(*user + *system) : std::nullopt, 0);
}

QString CoreTile::toolTip() const {
    //: Tooltip of a CPU core's tile on the CPU page: the core's number, its tier ("Performance"), then its user and system time ("12%")
    return CoreTexts::tr("Core %1, %2: user %3, system %4")
        .arg(number(), coreTierName(core.tier), formatPercent(measured(core.user), 0), formatPercent(measured(core.system), 0));
}

CoreTile::Text CoreTile::Text::make() {
    const QFont number = numberFont();
    const QFont busy = busyFont();
    Text text{number, busy, QFontMetricsF(number), QFontMetricsF(busy), 0};
    text.line = std::max(text.numberMetrics.height(), text.busyMetrics.height());
    return text;
}

double CoreTile::height() {
    // paint() works down from the top and does not check the rectangle's height, so callers have
    // to give it this one. With a line of 16 it is 8 + 16 + 6 + 36 + 8 = 74.
    return padding + Text::make().line + spacing + barsHeight + padding;
}

void CoreTile::paint(QPainter& painter, const QRectF& rect, Appearance appearance, const Text& text) const {
    fillRoundedRect(painter, rect, radius, resolve({ColorName::quaternary}, appearance));

    const QRectF inner = rect.adjusted(padding, padding, -padding, -padding);
    // A tile at the smallest column width of 10 has 10 - 16 = -6 left inside the padding and stays
    // a plain background. The negated test also stops on a width that is not a number.
    if (!(inner.width() > 0)) return;
    const double line = text.line;
    const QString busyText = busy();
    const double busyWidth = std::min(text.busyMetrics.horizontalAdvance(busyText), inner.width());
    drawTextLine(painter, QRectF(inner.right() - busyWidth, inner.top(), busyWidth, line), busyText, text.busy,
                 resolve({ColorName::primary}, appearance), Qt::AlignRight);
    // The number sits on the busy share's baseline; at least 4 pt between them.
    const QFontMetricsF& big = text.busyMetrics;
    const QFontMetricsF& small = text.numberMetrics;
    const double baseline = inner.top() + (line - big.height()) / 2 + big.ascent();
    // Solves for the top that puts both baselines level, taking a text to be centred in its
    // rectangle. With the top at 0, a line of 20, a big font of height 20 and ascent 15 and a
    // small one of 12 and 9, the baseline is 15 and the number's rectangle starts at 15 - 9 - 4 =
    // 2.
    const double numberTop = baseline - small.ascent() - (line - small.height()) / 2;
    drawTextLine(painter, QRectF(inner.left(), numberTop, std::max(0.0, inner.width() - busyWidth - 4), line), number(),
                 text.number, resolve({ColorName::secondary}, appearance));

    const QRectF bars(inner.left(), inner.top() + line + spacing, inner.width(), barsHeight);
    painter.fillRect(QRectF(bars.left(), bars.bottom() - 1, bars.width(), 1), resolve({ColorName::quaternary}, appearance));
    HistoryBars history;
    history.series = {{user, Palette::cpuUser}, {system, Palette::cpuSystem}};
    history.maximum = 1;
    history.barWidth = 2;
    history.gap = 1;
    history.paint(painter, bars, appearance);
}

// ---- grid -------------------------------------------------------------------

int CoreGridModel::columns(std::size_t tiles) {
    // The lower bound of 1 matters for a section without tiles, as place() divides by the columns.
    // 3 tiles give 3 columns, 6 give 4.
    return static_cast<int>(std::clamp<std::size_t>(tiles, 1, maximumColumns));
}

CoreGridModel CoreGridModel::make(const std::optional<SystemReading>& reading, const History& history) {
    CoreGridModel model;
    if (!reading || !reading->cpu) return model;
    const CPUReading& cpu = *reading->cpu;
    model.isVisible = true;

    // Holds pointers into the reading's cores, used within this call only; the tiles below copy
    // what they point to. Cores without a cluster gather under the empty name.
    std::map<std::string, std::vector<const CoreUsage*>> groups;
    for (const CoreUsage& core : cpu.cores) groups[core.cluster.value_or(std::string())].push_back(&core);

    std::vector<std::string> names;
    std::set<std::string> seen;
    // A name the reading repeats makes one section, not two of the same.
    for (const ClusterReading& cluster : cpu.clusters)
        if (seen.insert(cluster.name).second) names.push_back(cluster.name);
    // Cores of no cluster come last, unless a cluster itself has the empty name and so already has
    // their section.
    if (groups.count(std::string()) && !seen.count(std::string())) names.emplace_back();

    for (const std::string& name : names) {
        Section section;
        section.name = name;
        if (const ClusterReading* cluster = cpu.cluster(name))
            section.header = Header{coreTierColor(cluster->tier), clusterTitle(*cluster), coreCountText(cluster->cores)};
        if (auto group = groups.find(name); group != groups.end())
            for (const CoreUsage* core : group->second)
                section.tiles.push_back({*core, valuesOf(history[Metric::coreUser(core->id)]),
                                         valuesOf(history[Metric::coreSystem(core->id)])});
        section.columns = columns(section.tiles.size());
        model.sections.push_back(std::move(section));
    }
    return model;
}

double CoreGridModel::minimumWidth() {
    return maximumColumns * minimumColumnWidth + (maximumColumns - 1) * columnSpacing;
}

// Walks down the sections with y as the running top edge. The results point into this model's
// sections, so they must not outlive the model or a change to that list.
std::vector<CoreGridModel::Placed> CoreGridModel::place(const QRectF& rect) const {
    std::vector<Placed> placed;
    double y = rect.top();
    const double tileHeight = CoreTile::height();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const Section& section = sections[s];
        if (s > 0) y += sectionSpacing;
        Placed one;
        one.section = &section;
        if (section.header) {
            one.header = QRectF(rect.left(), y, rect.width(), headerHeight());
            y += headerHeight() + spacing;
        }
        const int columns = section.columns;
        // At 320 wide, 4 columns give cells of (320 - 24) / 4 = 74. At 50 wide they would be 6.5,
        // so 10 is used and the grid becomes 64 wide; the clamp below then keeps its left edge at
        // the rectangle's and lets it run over on the right.
        const double cell = std::max(minimumColumnWidth, (rect.width() - columnSpacing * (columns - 1)) / columns);
        const double gridWidth = cell * columns + columnSpacing * (columns - 1);
        const double left = rect.left() + std::max(0.0, (rect.width() - gridWidth) / 2);
        for (std::size_t i = 0; i < section.tiles.size(); ++i) {
            const auto row = static_cast<double>(i / static_cast<std::size_t>(columns));
            const auto column = static_cast<double>(i % static_cast<std::size_t>(columns));
            one.tiles.emplace_back(left + column * (cell + columnSpacing), y + row * (tileHeight + rowSpacing), cell,
                                   tileHeight);
        }
        // Rounds up, so a part-filled last row counts: 6 tiles in 4 columns are (6 + 3) / 4 = 2
        // rows.
        const std::size_t rows = (section.tiles.size() + static_cast<std::size_t>(columns) - 1) /
                                 static_cast<std::size_t>(columns);
        // Without tiles nothing follows the header, so the gap added after it is taken back before
        // the next section adds its own spacing.
        if (rows > 0) y += static_cast<double>(rows) * tileHeight + static_cast<double>(rows - 1) * rowSpacing;
        else y -= section.header ? spacing : 0;
        placed.push_back(std::move(one));
    }
    return placed;
}

double CoreGridModel::height(double width) const {
    if (!isVisible || sections.empty()) return 0;
    // Laid out from 0, the lowest edge is the height itself. A section without a header keeps the
    // default empty rectangle, whose bottom of 0 cannot raise the result.
    const std::vector<Placed> placed = place(QRectF(0, 0, width, 0));
    double bottom = 0;
    for (const Placed& one : placed) {
        bottom = std::max(bottom, one.header.bottom());
        for (const QRectF& tile : one.tiles) bottom = std::max(bottom, tile.bottom());
    }
    return bottom;
}

void CoreGridModel::paint(QPainter& painter, const QRectF& rect, const QRectF& exposed, Appearance appearance) const {
    const QFont headerFont = Fonts::callout();
    const CoreTile::Text text = CoreTile::Text::make();
    for (const Placed& one : place(rect)) {
        if (one.section->header && one.header.intersects(exposed)) {
            const Header& header = *one.section->header;
            const QRectF& line = one.header;
            paintDot(painter, QPointF(line.left() + headerDot / 2, line.center().y()), headerDot,
                     resolve(header.color, appearance));
            double left = line.left() + headerDot + headerSpacing;
            const double titleWidth = std::min(textWidth(header.title, headerFont), std::max(0.0, line.right() - left));
            drawTextLine(painter, QRectF(left, line.top(), titleWidth, line.height()), header.title, headerFont,
                         resolve({ColorName::primary}, appearance));
            left += titleWidth + headerSpacing;
            drawTextLine(painter, QRectF(left, line.top(), std::max(0.0, line.right() - left), line.height()),
                         header.cores, headerFont, resolve({ColorName::secondary}, appearance));
        }
        for (std::size_t i = 0; i < one.tiles.size(); ++i)
            if (one.tiles[i].intersects(exposed)) one.section->tiles[i].paint(painter, one.tiles[i], appearance, text);
    }
}

QString CoreGridModel::toolTipAt(const QRectF& rect, QPointF point) const {
    for (const Placed& one : place(rect))
        for (std::size_t i = 0; i < one.tiles.size(); ++i)
            if (one.tiles[i].contains(point)) return one.section->tiles[i].toolTip();
    return {};
}

QString CoreGridModel::accessibleName() const {
    QStringList parts;
    for (const Section& section : sections) {
        QStringList sectionParts;
        if (section.header) sectionParts << section.header->title + QStringLiteral(", ") + section.header->cores;
        // Each tile reads as its number and busy share, such as "1 15%"; the split into user and
        // system is left to the tooltip.
        for (const CoreTile& tile : section.tiles) sectionParts << tile.number() + QLatin1Char(' ') + tile.busy();
        parts << sectionParts.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace tavrick
