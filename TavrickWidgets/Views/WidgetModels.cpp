#include "Views/WidgetModels.h"

#include "Readings/Processes/ProcessSampler.h"
#include "Support/Text.h"
#include "Timeline/WidgetFormat.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tavrick::widgets {

namespace {

const std::vector<std::optional<double>>& series(const WidgetSnapshot& snapshot, WidgetSnapshot::Series which) {
    return snapshot[which];
}

ColorName pressureColor(std::optional<MemoryPressure> pressure) {
    if (pressure == MemoryPressure::warning) return ColorName::yellow;
    if (pressure == MemoryPressure::critical) return ColorName::red;
    return ColorName::green;
}

// Hours and minutes in the locale's own way ("9:41 AM", "09:41"), in the
// local time zone.
QString timeOfDay(double unixSeconds) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return WidgetFormat::missing();
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("jmm"), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return WidgetFormat::missing();
    format.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    format.format(unixSeconds * 1000, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString displayName(const std::string& name) {
    return QString::fromStdString(printable(name, 256));
}

AgeText snapshotAge(const WidgetSnapshot& snapshot, Date now) {
    const double age = now.secondsSince(snapshot.date);
    if (age > staleSeconds)
        //: Under a widget whose snapshot is more than a quarter of an hour old.
        return {QCoreApplication::translate("Widgets", "Tavrick is not running"), true};
    const double unix = snapshot.date.unixSeconds();
    if (!std::isfinite(unix) || std::abs(unix) > 1e13) return {WidgetFormat::missing(), false};
    return {timeOfDay(unix), false};
}

std::vector<OverviewCell> overviewCells(const WidgetSnapshot& snapshot, WidgetFamily family) {
    using Series = WidgetSnapshot::Series;
    const auto& now = snapshot.now;
    std::vector<OverviewCell> cells = {
        //: A figure of the This Computer widget.
        {"cpu", QCoreApplication::translate("Widgets", "CPU"), WidgetFormat::percent(now.cpu),
         series(snapshot, Series::cpu), ColorName::blue, 1.0},
        //: A figure of the This Computer widget.
        {"memory", QCoreApplication::translate("Widgets", "Memory"), WidgetFormat::percent(now.memory),
         series(snapshot, Series::memory), pressureColor(now.pressure), 1.0},
        //: A figure of the This Computer widget.
        {"gpu", QCoreApplication::translate("Widgets", "GPU"), WidgetFormat::percent(now.gpu),
         series(snapshot, Series::gpu), ColorName::purple, 1.0},
        //: A figure of the This Computer widget: the processor's temperature.
        {"temperature", QCoreApplication::translate("Widgets", "CPU Temp"),
         WidgetFormat::degrees(now.temperature, snapshot.celsius), series(snapshot, Series::temperature),
         ColorName::orange, 110.0},
    };
    if (family != WidgetFamily::small) {
        //: A figure of the This Computer widget.
        cells.push_back({"power", QCoreApplication::translate("Widgets", "Power"), WidgetFormat::watts(now.power),
                         series(snapshot, Series::power), ColorName::yellow, std::nullopt});
        //: A figure of the This Computer widget: bytes received per second.
        cells.push_back({"network", QCoreApplication::translate("Widgets", "Network ↓"),
                         WidgetFormat::rate(now.received), series(snapshot, Series::received), ColorName::pink,
                         std::nullopt});
    }
    return cells;
}

int overviewColumns(WidgetFamily family) {
    return family == WidgetFamily::medium ? 3 : 2;
}

std::vector<QPointF> sparklinePoints(const std::vector<std::optional<double>>& values,
                                     std::optional<double> maximum, QSizeF size) {
    double scale = 0;
    if (maximum && std::isfinite(*maximum)) {
        scale = *maximum;
    } else {
        bool any = false;
        for (const auto& value : values)
            if (value && std::isfinite(*value)) {
                scale = any ? std::max(scale, *value) : *value;
                any = true;
            }
        if (!any) scale = 1;
    }
    if (!(scale > 0)) scale = std::numeric_limits<double>::denorm_min();
    const double n = static_cast<double>(std::max<std::size_t>(values.size(), 2));
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& value = values[i];
        if (!value || !std::isfinite(*value)) continue;
        const double x = static_cast<double>(i) * size.width() / (n - 1);
        // Below zero is not clamped, but a tiny scale must not throw the
        // point off to infinity.
        const double y = size.height() * (1 - std::clamp(*value / scale, -1e6, 1.0));
        if (std::isfinite(y)) points.emplace_back(x, y);
    }
    return points;
}

ColorName barColor(WidgetMeasure measure) {
    switch (measure) {
    case WidgetMeasure::cpu:
        return ColorName::blue;
    case WidgetMeasure::memory:
        return ColorName::teal;
    case WidgetMeasure::energy:
        return ColorName::yellow;
    case WidgetMeasure::network:
        return ColorName::pink;
    case WidgetMeasure::disk:
        return ColorName::orange;
    }
    return ColorName::blue;
}

BusiestListModel busiestList(const WidgetSnapshot& snapshot, WidgetMeasure measure, int count, bool showsTitle) {
    BusiestListModel model;
    model.barColor = barColor(measure);
    if (showsTitle)
        //: Above the busiest apps; %1 is the measure ("CPU", "Memory", ...).
        model.title = QCoreApplication::translate("Widgets", "Busiest in the last hour · %1").arg(title(measure));
    const auto& culprits = snapshot.busiestApps(culpritKind(measure));
    const std::size_t shown = std::min(culprits.size(), static_cast<std::size_t>(std::max(count, 0)));
    // A value that reads as the dash (no number, or past what a machine
    // measures) gets the shortest bar and scales none of the others.
    std::vector<QString> texts;
    double peak = 0;
    for (std::size_t i = 0; i < shown; ++i) {
        texts.push_back(valueText(measure, culprits[i].value));
        if (texts.back() != WidgetFormat::missing()) peak = std::max(peak, culprits[i].value);
    }
    for (std::size_t i = 0; i < shown; ++i) {
        const Culprit& culprit = culprits[i];
        double width = 2;
        if (peak > 0 && texts[i] != WidgetFormat::missing())
            width = std::clamp(culprit.value / peak * longestBar, 2.0, longestBar);
        model.rows.push_back({culprit.name, displayName(culprit.name), texts[i], width});
    }
    if (model.rows.empty() && measure == WidgetMeasure::energy && !ProcessSampler::measuresEnergy())
        //: A busiest list by energy where the system keeps no energy use per process.
        model.emptyText =
            QCoreApplication::translate("Widgets", "Linux gives no energy use per process on this computer.");
    else if (model.rows.empty())
        //: A busiest list with no apps in it.
        model.emptyText = QCoreApplication::translate("Widgets", "Nothing recorded in the last hour");
    return model;
}

int busiestCount(WidgetFamily family) {
    return family == WidgetFamily::medium ? 5 : 12;
}

QString busiestAppsTitle(WidgetMeasure measure) {
    //: The Busiest Apps widget's title; %1 is the measure ("CPU", "Memory", ...).
    return QCoreApplication::translate("Widgets", "Busiest Apps · %1").arg(title(measure));
}

OtherMacsModel otherMacs(const WidgetSnapshot& snapshot, WidgetFamily family, Date now) {
    OtherMacsModel model;
    if (snapshot.others.empty())
        //: The Other Computers widget when no machine is watched.
        model.hint = QCoreApplication::translate("Widgets", "Watch another computer in Tavrick's Settings ▸ Other Computers.");
    const std::size_t most = family == WidgetFamily::small ? 4 : 5;
    for (std::size_t i = 0; i < std::min(most, snapshot.others.size()); ++i) {
        const auto& mac = snapshot.others[i];
        OtherMacRow row;
        row.name = displayName(mac.name);
        row.link = QUrl(QStringLiteral("tavrick://mac/") + QString::fromStdString(mac.id).toUpper());
        row.connected = mac.isConnected;
        if (mac.isConnected) {
            row.cpu = WidgetFormat::percent(mac.cpu);
            if (family != WidgetFamily::small) {
                row.temperature = WidgetFormat::degrees(mac.temperature, snapshot.celsius);
                row.power = WidgetFormat::watts(mac.power);
            }
        }
        model.rows.push_back(std::move(row));
    }
    if (now.secondsSince(snapshot.date) > staleSeconds) model.age = snapshotAge(snapshot, now);
    return model;
}

QString emptyWidgetText() {
    //: A widget with nothing to show yet.
    return QCoreApplication::translate("Widgets", "Open Tavrick to fill this widget.");
}

QString busiestAppsSpan() {
    //: Beside the Busiest Apps widget's title: the span it ranks.
    return QCoreApplication::translate("Widgets", "last hour");
}

namespace {

// Texts read one after another, as the application's views join them.
QString joined(const QStringList& pieces) {
    QStringList kept;
    for (const QString& piece : pieces)
        if (!piece.trimmed().isEmpty()) kept << piece;
    //: Between texts a screen reader reads one after another: a figure's name and its value
    return kept.join(QCoreApplication::translate("Widgets", ", "));
}

void addBusiestRows(QStringList& items, const BusiestListModel& list) {
    if (list.title) items << *list.title;
    if (list.emptyText) items << *list.emptyText;
    for (const BusiestRow& row : list.rows) items << joined({row.name, row.value});
}

} // namespace

WidgetReading widgetReading(WidgetKind kind, WidgetFamily family, WidgetMeasure measure,
                            const std::optional<WidgetSnapshot>& snapshot, Date now) {
    WidgetReading reading;
    reading.title = kind == WidgetKind::busiestApps ? busiestAppsTitle(measure) : describe(kind).displayName;
    if (!snapshot) {
        reading.items << emptyWidgetText();
        return reading;
    }
    const AgeText age = snapshotAge(*snapshot, now);
    switch (kind) {
    case WidgetKind::thisMac:
        reading.items << joined({displayName(snapshot->name), age.text});
        for (const OverviewCell& cell : overviewCells(*snapshot, family))
            reading.items << joined({cell.title, cell.value});
        if (family == WidgetFamily::large)
            addBusiestRows(reading.items, busiestList(*snapshot, WidgetMeasure::cpu, 4, true));
        break;
    case WidgetKind::busiestApps:
        reading.title = joined({reading.title, busiestAppsSpan()});
        addBusiestRows(reading.items, busiestList(*snapshot, measure, busiestCount(family), false));
        reading.items << joined({displayName(snapshot->name), age.text});
        break;
    case WidgetKind::otherMacs: {
        const OtherMacsModel model = otherMacs(*snapshot, family, now);
        if (model.hint) reading.items << *model.hint;
        for (const OtherMacRow& row : model.rows) {
            if (row.connected)
                reading.items << joined(
                    {row.name, row.cpu, row.temperature.value_or(QString()), row.power.value_or(QString())});
            else
                //: A watched machine that does not answer.
                reading.items << joined({row.name, QCoreApplication::translate("Widgets", "Offline")});
        }
        if (model.age) reading.items << model.age->text;
        break;
    }
    }
    return reading;
}

} // namespace tavrick::widgets
