#pragma once

#include "History/WidgetSnapshot.h"
#include "Style/ThemeColor.h"
#include "Support/Date.h"
#include "Timeline/WidgetKind.h"
#include "Timeline/WidgetMeasure.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace tavrick::widgets {

// What the widgets show, worked out from a snapshot: texts, colours and
// geometry for the thin views that paint them.

// A snapshot older than this means the application stopped publishing.
inline constexpr double staleSeconds = 900;

// The snapshot's time of day, or "Tavrick is not running" in orange once it
// is more than 900 s older than `now`.
struct AgeText {
    QString text;
    bool stale = false;
};
AgeText snapshotAge(const WidgetSnapshot& snapshot, Date now);

// One figure of the This Computer widget.
struct OverviewCell {
    std::string id;
    QString title;
    QString value;
    std::vector<std::optional<double>> series;
    ColorName color = ColorName::blue;
    // The top of the sparkline's scale; none scales to the series' peak.
    std::optional<double> maximum;
};
// CPU, Memory, GPU, CPU Temp; Power and Network too outside the small family.
std::vector<OverviewCell> overviewCells(const WidgetSnapshot& snapshot, WidgetFamily family);
int overviewColumns(WidgetFamily family);

// A sparkline's points in a box of `size`: absent and non-finite values give
// none, values above the scale sit on the top edge.
std::vector<QPointF> sparklinePoints(const std::vector<std::optional<double>>& values,
                                     std::optional<double> maximum, QSizeF size);

// One app of a busiest list.
struct BusiestRow {
    std::string app;
    QString name;
    QString value;
    double barWidth = 2;
};
struct BusiestListModel {
    std::optional<QString> title;
    // "Nothing recorded in the last hour" when there are no rows.
    std::optional<QString> emptyText;
    std::vector<BusiestRow> rows;
    ColorName barColor = ColorName::blue;
};
inline constexpr double longestBar = 36;
BusiestListModel busiestList(const WidgetSnapshot& snapshot, WidgetMeasure measure, int count, bool showsTitle);
ColorName barColor(WidgetMeasure measure);
// The Busiest Apps widget's rows: 5 in the medium family, else 12.
int busiestCount(WidgetFamily family);
// "Busiest Apps · CPU".
QString busiestAppsTitle(WidgetMeasure measure);

// One watched machine of the Other Computers widget.
struct OtherMacRow {
    QString name;
    QUrl link;
    bool connected = false;
    QString cpu;
    // Only outside the small family.
    std::optional<QString> temperature;
    std::optional<QString> power;
};
struct OtherMacsModel {
    std::optional<QString> hint;
    std::vector<OtherMacRow> rows;
    // Only when the snapshot is stale.
    std::optional<AgeText> age;
};
OtherMacsModel otherMacs(const WidgetSnapshot& snapshot, WidgetFamily family, Date now);

// What the empty widget says: "Open Tavrick to fill this widget."
QString emptyWidgetText();
// Beside the Busiest Apps widget's title: the span it ranks.
QString busiestAppsSpan();

// What a screen reader reads of a widget, as it is drawn: its title, then
// what it shows item by item (the machine and the snapshot's age, each
// figure with its value, each app or machine with its figures, the empty
// widget's sentence).
struct WidgetReading {
    QString title;
    QStringList items;
};
WidgetReading widgetReading(WidgetKind kind, WidgetFamily family, WidgetMeasure measure,
                            const std::optional<WidgetSnapshot>& snapshot, Date now);

// A name from outside, safe to draw on one line: control and bidirectional
// characters removed.
QString displayName(const std::string& name);

} // namespace tavrick::widgets
