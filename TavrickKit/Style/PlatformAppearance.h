#pragma once

#include "Style/ThemeColor.h"

#include <QObject>

namespace tavrick {

// The appearance of the platform's palette (the desktop's theme as Qt reads
// it): what a window is drawn in where the desktop states no preference of
// its own, light where there is no platform to ask. The programs never set
// the application's palette (each window is given its own), so the
// application's palette stays the platform's and its changes reach here.
// Main thread only.
class PlatformAppearance : public QObject {
    Q_OBJECT
public:
    explicit PlatformAppearance(QObject* parent = nullptr);

    static Appearance current();

signals:
    // The platform's palette changed; its appearance may be the same.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tavrick
