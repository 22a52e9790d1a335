#include "MenuWindow/LoadAndUptime.h"

#include "App/Monitor/Monitor.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"

#include <QCoreApplication>
#include <QPainter>
#include <QStringList>

#include <cmath>

namespace tavrick {

namespace {

class LoadTexts {
    Q_DECLARE_TR_FUNCTIONS(LoadTexts)
};

} // namespace

LoadAndUptimeModel LoadAndUptimeModel::make(const std::optional<CPUReading>& cpu) {
    LoadAndUptimeModel model;
    if (!cpu) return model;
    model.drawn = true;
    QStringList loads;
    for (const double load : cpu->load)
        // A negative load, or one no machine reaches, is the dash.
        loads << formatNumber(sensible(Quantity::count, load), 2);
    model.load = loads.join(QLatin1Char(' '));
    model.uptime = formatDuration(cpu->uptime);
    return model;
}

QString LoadAndUptimeModel::accessibleName() const {
    //: Read aloud for the CPU details' load averages and uptime before there is a reading
    if (!drawn) return LoadTexts::tr("Load and uptime");
    //: Read aloud for the CPU details: the three load averages ("1.50 1.25 0.75") and the uptime
    return LoadTexts::tr("Load %1, uptime %2").arg(load, uptime);
}

LoadAndUptime::LoadAndUptime(Monitor& monitor, QWidget* parent) : QWidget(parent), monitor_(&monitor) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&monitor, &Monitor::readingChanged, this, &LoadAndUptime::refresh);
    setAccessibleView(*this, AccessibleView::element(QAccessible::StaticText, model_.accessibleName()));
    refresh();
}

void LoadAndUptime::refresh() {
    if (!monitor_) return;
    const auto& reading = monitor_->reading();
    LoadAndUptimeModel next = LoadAndUptimeModel::make(reading ? reading->cpu : std::nullopt);
    if (next == model_) return;
    const bool resized = next.drawn != model_.drawn;
    model_ = std::move(next);
    setAccessibleView(*this, AccessibleView::element(QAccessible::StaticText, model_.accessibleName()));
    if (resized) updateGeometry();
    update();
}

QSize LoadAndUptime::sizeHint() const {
    if (!model_.drawn) return QSize(200, 0);
    const double line = lineHeight(Fonts::caption());
    return QSize(200, static_cast<int>(std::ceil(2 * line + LoadAndUptimeModel::spacing)));
}

void LoadAndUptime::paintEvent(QPaintEvent*) {
    if (!model_.drawn) return;
    QPainter painter(this);
    const Appearance appearance = appearanceOf(this);
    const QFont title = Fonts::caption(QFont::DemiBold);
    const QFont value = Fonts::caption();
    const double line = lineHeight(value);
    const QColor blue = resolve({ColorName::blue}, appearance);
    const QColor text = resolve({ColorName::primary}, appearance);
    const std::pair<QString, QString> rows[] = {
        //: Title of the load averages in the CPU details, in capitals
        {LoadTexts::tr("LOAD"), model_.load},
        //: Title of the time since the machine started in the CPU details, in capitals
        {LoadTexts::tr("UPTIME"), model_.uptime},
    };
    double y = 0;
    for (const auto& [name, shown] : rows) {
        const double titleWidth = textWidth(name, title);
        drawTextLine(painter, QRectF(0, y, width(), line), name, title, blue, Qt::AlignLeft);
        drawTextLine(painter, QRectF(titleWidth + 8, y, std::max(0.0, width() - titleWidth - 8), line), shown, value,
                     text, Qt::AlignRight);
        y += line + LoadAndUptimeModel::spacing;
    }
}

} // namespace tavrick
