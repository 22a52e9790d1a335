#pragma once

#include "App/Monitor/Monitor.h"
#include "Readings/SystemReading.h"

#include <QCoreApplication>
#include <QRectF>
#include <QString>

#include <cmath>
#include <memory>

namespace tavrick::test {

// A watched machine's monitor that samples nothing: readings go in by hand.
inline std::unique_ptr<Monitor> quietMonitor() {
    Monitor::Environment environment;
    environment.threaded = false;
    return std::make_unique<Monitor>(false, std::move(environment));
}

// Lets the views take the monitor's changes, which they gather for one turn
// of the event loop.
inline void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A text the views drew from numbers: never a raw "nan" or "inf" of the C
// library.
inline bool looksFormatted(const QString& text) {
    const QString lower = text.toLower();
    return !lower.contains(QLatin1String("nan")) && !lower.contains(QLatin1String("inf"));
}

inline bool isFinite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

} // namespace tavrick::test
