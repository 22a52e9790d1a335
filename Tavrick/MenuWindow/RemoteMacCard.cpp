#include "MenuWindow/RemoteMacCard.h"

#include "App/Monitor/Monitor.h"
#include "Components/Cards/CardHeader.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/FocusRing.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/TemperatureColor.h"
#include "Components/Support/AccessibleView.h"
#include "Dashboard/Remote/RemoteMacTexts.h"
#include "Readings/QuantityBounds.h"
#include "Support/ShortenedText.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

constexpr double dotSize = 7;
constexpr double headerGap = 6;
constexpr double rowGap = 8;

RingGauge ring(const QString& caption, double fraction, QString value, QString unit, ThemeColor color) {
    RingGauge gauge;
    gauge.size = RemoteMacCardModel::ringSize;
    gauge.lineWidth = RemoteMacCardModel::ringLine;
    gauge.caption = caption;
    gauge.value = std::move(value);
    gauge.unit = std::move(unit);
    gauge.segments = {{caption, fraction, color}};
    return gauge;
}

RingGauge percentRing(const QString& caption, std::optional<double> fraction, ThemeColor color) {
    if (!fraction) return ring(caption, 0, QStringLiteral("–"), {}, color);
    return ring(caption, *fraction, formatNumber(*fraction * 100, 0), QStringLiteral("%"), color);
}

ThemeColor loadColor(double load) {
    if (load < 0.6) return {ColorName::green};
    if (load < 0.85) return {ColorName::yellow};
    return {ColorName::red};
}

int headerHeight() {
    return static_cast<int>(std::ceil(CardHeader{QStringLiteral("X"), QStringLiteral("0")}.sizeHint().height()));
}

} // namespace

RemoteMacCardModel RemoteMacCardModel::make(const WatchedMacLink::Status& status, const std::string& name,
                                            const std::optional<RemoteHello>& hello,
                                            const std::optional<SystemReading>& reading, bool fahrenheit) {
    RemoteMacCardModel model;
    model.name = RemoteMac::oneLine(name, 120);
    model.state = RemoteMac::shortState(status, hello);
    model.dot = RemoteMac::statusColor(status);
    if (status.kind != WatchedMacLink::Status::Kind::connected || !reading) return model;
    const SystemReading& r = *reading;

    // A part missing gives 0; a figure that is no number, or past what a
    // share can be, gives no figure.
    std::optional<double> load = 0.0;
    if (r.cpu) load = sensibleShare(r.cpu->user + r.cpu->system);
    //: Caption of a watched machine's CPU ring in the menu, in capitals
    const QString cpu = QCoreApplication::translate("RemoteMacCard", "CPU");
    model.rings.push_back(percentRing(cpu, load, load ? loadColor(*load) : ThemeColor{ColorName::gray}));

    std::optional<double> gpu = 0.0;
    if (r.gpu && r.gpu->utilization) gpu = sensibleShare(r.gpu->utilization);
    //: Caption of a watched machine's GPU ring in the menu, in capitals
    const QString gpuCaption = QCoreApplication::translate("RemoteMacCard", "GPU");
    model.rings.push_back(percentRing(gpuCaption, gpu, {ColorName::purple}));

    std::optional<double> used = 0.0;
    ThemeColor memoryColor{ColorName::green};
    if (r.memory) {
        used = sensibleShare(static_cast<double>(r.memory->used) / std::max(static_cast<double>(r.memory->total), 1.0));
        if (r.memory->pressure == MemoryPressure::warning) memoryColor = {ColorName::yellow};
        if (r.memory->pressure == MemoryPressure::critical) memoryColor = {ColorName::red};
    }
    //: Caption of a watched machine's memory ring in the menu, in capitals
    const QString mem = QCoreApplication::translate("RemoteMacCard", "MEM");
    model.rings.push_back(percentRing(mem, used, memoryColor));

    // A temperature no sensor can read is no figure.
    std::optional<double> hottest;
    if (r.sensors)
        for (const SensorGroupReading& group : r.sensors->groups)
            if (isSensible(Quantity::celsius, group.maximum) && (!hottest || group.maximum > *hottest))
                hottest = group.maximum;
    //: Caption of a watched machine's temperature ring in the menu, in capitals
    const QString tmp = QCoreApplication::translate("RemoteMacCard", "TMP");
    // Coloured by degrees Celsius whatever unit it is shown in; the gauge
    // stops a hotter one at the full ring.
    model.rings.push_back(ring(tmp, hottest ? *hottest / 105 : 0,
                               hottest ? formatTemperature(*hottest, fahrenheit, true) : QStringLiteral("–"), {},
                               hottest ? temperatureColor(*hottest) : ThemeColor{ColorName::gray}));

    std::optional<double> watts;
    if (r.power && r.power->system)
        watts = r.power->system;
    else if (r.battery && r.battery->adapterInputWatts)
        watts = r.battery->adapterInputWatts;
    // Figures past what a machine draws are no machine's: the ring says it
    // has no figure.
    watts = sensible(Quantity::watts, watts);
    //: Caption of a watched machine's power ring in the menu (drawn in capitals)
    const QString wattsCaption = QCoreApplication::translate("RemoteMacCard", "Watts");
    model.rings.push_back(ring(wattsCaption, watts ? std::min(*watts / 300, 1.0) : 0,
                               watts ? formatPlainNumber(std::round(*watts), 0) : missingValueText(), {},
                               {ColorName::yellow}));
    return model;
}

RemoteMacCardModel RemoteMacCardModel::make(const WatchedMacLink& mac, bool fahrenheit) {
    return make(mac.status(), mac.name(), mac.hello(), mac.monitor().reading(), fahrenheit);
}

QString RemoteMacCardModel::accessibleName() const {
    QStringList texts{name, state};
    for (const RingGauge& gauge : rings) texts << gauge.accessibleText();
    return joinedForReading(texts);
}

RemoteMacCard::RemoteMacCard(WatchedMacLink& mac, QWidget* parent) : MenuCard(parent), mac_(mac) {
    setObjectName(QStringLiteral("remoteMacCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh(false);
}

void RemoteMacCard::activate() {
    if (onActivate) onActivate(mac_);
}

bool RemoteMacCard::refresh(bool fahrenheit) {
    const int before = contentHeight();
    model_ = RemoteMacCardModel::make(mac_, fahrenheit);
    // A button: pressed by a screen reader as by a click.
    AccessibleView view =
        AccessibleView::element(QAccessible::Button, model_.accessibleName(),
                                //: What a click on a watched machine's card in the menu does
                                QCoreApplication::translate("RemoteMacCard", "Opens its pages in the dashboard"));
    view.press = [this] { activate(); };
    setAccessibleView(*this, std::move(view));
    const bool resized = contentHeight() != before;
    if (resized) updateGeometry();
    update();
    return resized;
}

int RemoteMacCard::contentHeight() const {
    const int header = headerHeight();
    if (model_.rings.empty()) return header;
    return header + static_cast<int>(rowGap + RemoteMacCardModel::ringSize);
}

QSize RemoteMacCard::sizeHint() const {
    return {280, contentHeight() + static_cast<int>(2 * padding)};
}

QSize RemoteMacCard::minimumSizeHint() const { return {0, sizeHint().height()}; }

void RemoteMacCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    paintFrame(painter, QRectF(rect()), isHighlighted(), appearance);
    const QRectF content = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    const double header = headerHeight();
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(model_.dot, appearance));
    painter.drawEllipse(QRectF(content.left(), content.top() + (header - dotSize) / 2, dotSize, dotSize));
    const QRectF headerRect(content.left() + dotSize + headerGap, content.top(), content.width() - dotSize - headerGap,
                            header);
    // A long product name leaves the machine's name room.
    const QString state = QFontMetricsF(Fonts::caption()).elidedText(model_.state, Qt::ElideRight, headerRect.width() * 0.55);
    if (state != model_.state) tellShortenedText(model_.state, state);
    CardHeader{model_.name, state}.paint(painter, headerRect, appearance);
    if (!model_.rings.empty()) {
        // Five rings with equal flexible spaces between them.
        const double size = RemoteMacCardModel::ringSize;
        const int count = static_cast<int>(model_.rings.size());
        const double gap = count > 1 ? std::max(0.0, content.width() - size * count) / (count - 1) : 0;
        const double top = content.top() + header + rowGap;
        for (int i = 0; i < count; ++i)
            model_.rings[static_cast<std::size_t>(i)].paint(
                painter, QRectF(content.left() + i * (size + gap), top, size, size), appearance);
    }
    if (hasFocus() && !isHighlighted()) {
        // As a module's card: the accent at full strength, 3:1 and more on the card.
        FocusRing::paint(painter, rect(), resolve(Palette::accent, appearance), cornerRadius - 2);
    }
}

void RemoteMacCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onActivate) {
        event->accept();
        activate();
        return;
    }
    MenuCard::mouseReleaseEvent(event);
}

void RemoteMacCard::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        onActivate) {
        event->accept();
        activate();
        return;
    }
    MenuCard::keyPressEvent(event);
}

void RemoteMacCard::focusInEvent(QFocusEvent* event) {
    MenuCard::focusInEvent(event);
    update();
}

void RemoteMacCard::focusOutEvent(QFocusEvent* event) {
    MenuCard::focusOutEvent(event);
    update();
}

} // namespace tavrick
