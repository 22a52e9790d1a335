#include "Components/Style/Fonts.h"

#include <QGuiApplication>

namespace tavrick::Fonts {

QFont system(double pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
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
