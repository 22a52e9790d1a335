/*
 * Lays out and paints a sleep's heading and three text lines from top to bottom. Three small
 * helpers build the text blocks from the model, and both measuring and painting call them, so the
 * height asked for and the height used come from the same fonts and texts.
 */
#include "ModuleViews/Sleep/SleepSummary.h"

#include "Components/Rows/TextBlock.h"
#include "Components/Style/Fonts.h"

#include <cmath>

namespace tavrick {

namespace {

TextBlock sleepLine(const SleepSummaryModel& model) {
    return {model.sleepLine, Fonts::callout(), {ColorName::primary}, false};
}
TextBlock darkWakeLine(const SleepSummaryModel& model) {
    return {model.darkWakeLine, Fonts::caption(), {ColorName::secondary}, true};
}
TextBlock batteryLine(const SleepSummaryModel& model) {
    return {model.batteryLine, Fonts::caption(), {ColorName::secondary}, false};
}

} // namespace

QSizeF SleepSummary::sizeHint() const {
    const double width = 280;
    return {width, heightForWidth(width)};
}

double SleepSummary::heightForWidth(double width) const {
    const double gap = SleepSummaryModel::spacing;
    // Four lines have three gaps between them. Heights of 17.5, 16, 14 and 14 with gaps of 3 make
    // 70.5, rounded up to 71 so the last line isn't cut.
    return std::ceil(model.heading.sizeHint().height() + gap + sleepLine(model).heightForWidth(width) + gap +
                     darkWakeLine(model).heightForWidth(width) + gap + batteryLine(model).heightForWidth(width));
}

void SleepSummary::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const double gap = SleepSummaryModel::spacing;
    double top = rect.top();
    // Returns the next line's rectangle and moves top past it, so the calls have to follow the
    // order on screen.
    auto place = [&](double height) {
        const QRectF line(rect.left(), top, rect.width(), height);
        top += height + gap;
        return line;
    };
    model.heading.paint(painter, place(model.heading.sizeHint().height()), appearance);
    const TextBlock lines[] = {sleepLine(model), darkWakeLine(model), batteryLine(model)};
    for (const TextBlock& line : lines) line.paint(painter, place(line.heightForWidth(rect.width())), appearance);
}

} // namespace tavrick
