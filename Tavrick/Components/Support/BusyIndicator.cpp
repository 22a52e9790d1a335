/*
 * Paints a ring with a third of it drawn over as an arc, turned by a timer. Showing starts the
 * timer and hiding stops it; each tick moves the step and asks for a repaint, which takes the
 * arc's angle from the step alone.
 */
#include "Components/Support/BusyIndicator.h"

#include "Style/ThemeColor.h"

#include <QPainter>

#include <algorithm>

namespace tavrick {

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), side_(std::max(8, side)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(side_, side_);
    timer_.setInterval(stepMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &BusyIndicator::advance);
}

void BusyIndicator::advance() {
    step_ = (step_ + 1) % stepsPerTurn;
    update();
}

QSize BusyIndicator::sizeHint() const { return {side_, side_}; }

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const double pen = std::max(2.0, side_ / 10.0);
    // A stroke is centred on its path, so half the pen must fit inside the edge: side 32 gives pen
    // 3.2, inset 2.1.
    const QRectF ring = QRectF(rect()).adjusted(pen / 2 + 0.5, pen / 2 + 0.5, -pen / 2 - 0.5, -pen / 2 - 0.5);
    painter.setPen(QPen(resolve({ColorName::quaternary}, appearance), pen));
    painter.drawEllipse(ring);
    // A third of the ring, its head at the step's angle, turning clockwise.
    const int head = 90 * 16 - step_ * 360 * 16 / stepsPerTurn;
    painter.setPen(QPen(resolve({ColorName::secondary}, appearance), pen, Qt::SolidLine, Qt::RoundCap));
    // Angles are sixteenths of a degree, counterclockwise, so the positive span trails the head:
    // step 10 starts at 1440 - 1920 = -480, or -30 degrees.
    painter.drawArc(ring, head, 120 * 16);
}

} // namespace tavrick
