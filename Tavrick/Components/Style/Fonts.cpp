/*
 * Picks one font family for the run and builds each named size from it through system(). The
 * interface font wins if its digits share one width; otherwise the fallback family is used when it
 * is installed or can be loaded from its files. The choice reads QGuiApplication::font(), so the
 * application object must exist before the first call.
 */
#include "Components/Style/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tavrick::Fonts {

namespace {

// Debian's fonts-dejavu-core: its sans has digits of one width in every weight.
constexpr const char* fallbackFamily = "DejaVu Sans";
constexpr const char* fallbackFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};

// Loads the files only when the family is not already known. The name is returned even if nothing
// loaded, which is why chooseFamily checks for the family again.
QString fallback() {
    if (!QFontDatabase::hasFamily(QString::fromLatin1(fallbackFamily)))
        for (const char* path : fallbackFiles)
            if (QFile::exists(QString::fromLatin1(path))) QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    return QString::fromLatin1(fallbackFamily);
}

QString chooseFamily() {
    const QFont interface = QGuiApplication::font();
    if (hasTabularDigits(interface)) return interface.family();
    // Without the packaged font the interface font is still the best there is.
    const QString packaged = fallback();
    return QFontDatabase::hasFamily(packaged) ? packaged : interface.family();
}

} // namespace

// Compares the narrowest and widest digit: advances of 7.000 and 7.005 pass, 7.00 and 7.02 do not.
// An advance that is not finite fails, including that of 0, which the last line catches.
bool hasTabularDigits(const std::function<double(QChar)>& advance) {
    double smallest = advance(QLatin1Char('0'));
    double largest = smallest;
    for (char digit = '1'; digit <= '9'; ++digit) {
        const double width = advance(QLatin1Char(digit));
        if (!std::isfinite(width)) return false;
        smallest = std::min(smallest, width);
        largest = std::max(largest, width);
    }
    return std::isfinite(smallest) && largest - smallest < 0.01;
}

bool hasTabularDigits(const QFont& font) {
    for (QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
        QFont sized = font;
        sized.setPixelSize(12);
        sized.setWeight(weight);
        // Hinting can round advances to whole pixels and hide a difference between digits.
        // system() turns it off too, so the test measures what is drawn.
        sized.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF metrics(sized);
        if (!hasTabularDigits([&](QChar c) { return metrics.horizontalAdvance(c); })) return false;
    }
    return true;
}

QString family() {
    // Decided once: the family cannot change under a running window.
    static std::once_flag decided;
    static QString chosen;
    // Callers arriving at the same time wait here until the family is chosen, so none reads it
    // half set.
    std::call_once(decided, [] { chosen = chooseFamily(); });
    return chosen;
}

QFont system(double pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setFamily(family());
    // QFont needs a pixel size above 0, so fractions are rounded and anything smaller becomes 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont caption(QFont::Weight weight) {
    return system(10, weight);
}

QFont caption2(QFont::Weight weight) {
    return system(10, weight);
}

QFont subheadline(QFont::Weight weight) {
    return system(11, weight);
}

QFont callout(QFont::Weight weight) {
    return system(12, weight);
}

QFont body(QFont::Weight weight) {
    return system(13, weight);
}

QFont title3(QFont::Weight weight) {
    return system(15, weight);
}

QFont title2(QFont::Weight weight) {
    return system(17, weight);
}

} // namespace tavrick::Fonts
