#include "Components/Charts/HistoryChart.h"
#include "Components/Style/Tone.h"
#include "Style/ThemeColor.h"

#include "FocusMarks.h"
#include "TextContrast.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// The backgrounds text is read on, opaque: the window, a card on it, the
// floating panel (laid on the window) and a card on the panel.
struct Ground {
    const char* name;
    QColor color;
};

std::vector<Ground> grounds(Appearance appearance) {
    const QColor window = resolve({ColorName::windowBackground}, appearance);
    const QColor card = test::over(resolve({ColorName::cardFill}, appearance), window);
    const QColor panel = test::over(resolve({ColorName::panelBackground}, appearance), window);
    const QColor cardOnPanel = test::over(resolve({ColorName::cardFill}, appearance), panel);
    const QPalette palette = applicationPalette(appearance);
    return {{"window", window},
            {"card", card},
            {"panel", panel},
            {"card on the panel", cardOnPanel},
            {"alternate rows", palette.color(QPalette::AlternateBase)},
            {"base", palette.color(QPalette::Base)}};
}

// The secondary colour, and the palette's role for quieter notes, are text
// to read: 4.5:1 at least on every background of both appearances.
TEST(ReadableText, TheSecondaryColourKeepsItsContrastEverywhere) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QPalette palette = applicationPalette(appearance);
        const std::pair<const char*, QColor> texts[] = {
            {"secondary", resolve({ColorName::secondary}, appearance)},
            {"placeholder role", palette.color(QPalette::PlaceholderText)},
        };
        for (const auto& [text, color] : texts)
            for (const Ground& ground : grounds(appearance))
                EXPECT_GE(test::contrast(test::over(color, ground.color), ground.color), 4.5)
                    << text << " on " << ground.name << (appearance == Appearance::dark ? ", dark" : ", light");
    }
}

// A chart's small captions, the figures of its scale and its "No data",
// drawn on the window and on a card, light and dark, at scale 1 and 2:
// their letters, too thin to reach their colour at scale 1, still stand out
// 4.5:1 on the pixels drawn.
TEST(ReadableText, AChartsSmallCaptionsReadOnTheirPixels) {
    const Date end = Date::fromUnix(1602597600);
    const auto chartModel = [end](bool withData) {
        HistoryChartModel model;
        model.readingDate = end;
        model.window = 3600;
        model.height = 80;
        model.maximum = 1;
        model.showsScale = true;
        // Thin figures and letters, as a rate's scale shows them.
        model.format = [](double value) { return QStringLiteral("%1 B/s").arg(qRound(value * 100)); };
        ChartSeries series{QStringLiteral("Rate"), {ColorName::blue}, {}, std::nullopt};
        if (withData)
            for (int minute = 0; minute < 60; ++minute)
                series.points.push_back({end.adding(-(60 - minute) * 60.0 + 30), 0.3 + 0.01 * minute});
        model.series.push_back(std::move(series));
        return model;
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark})
        for (const Ground& ground : grounds(appearance)) {
            if (std::string_view(ground.name) != "window" && std::string_view(ground.name) != "card") continue;
            QWidget holder;
            QPalette palette = applicationPalette(appearance);
            palette.setColor(QPalette::Window, ground.color);
            holder.setPalette(palette);
            auto* column = new QVBoxLayout(&holder);
            column->setContentsMargins(0, 0, 0, 0);
            auto* empty = new HistoryChart(chartModel(false));
            auto* drawn = new HistoryChart(chartModel(true));
            column->addWidget(empty);
            column->addWidget(drawn);
            holder.resize(300, 200);
            holder.show();
            const int plot = drawn->width() - qRound(drawn->model().scaleWidth());
            const QRect scale(plot + 1, 0, drawn->width() - plot - 1, drawn->height());
            const QRect plotArea(0, 0, plot, empty->height());
            for (const double ratio : {1.0, 2.0}) {
                SCOPED_TRACE(std::string(appearance == Appearance::dark ? "dark" : "light") + " on the " +
                             ground.name + " at scale " + std::to_string(ratio));
                // Each figure on its own, one under the other.
                const QImage figures = test::drawnArea(drawn, scale, ratio);
                const auto bands = test::inkedBands(figures, test::drawnText(figures).background);
                ASSERT_GE(bands.size(), 2u);
                for (const QRect& band : bands)
                    EXPECT_GE(test::drawnText(figures, band).contrast, 4.5) << "a figure of the scale at row " << band.y();
                const test::DrawnText noData = test::drawnText(empty, ratio, plotArea);
                ASSERT_GT(noData.inked, 0);
                EXPECT_GE(noData.contrast, 4.5) << "No data";
            }
        }
}

// Text in a hue: a warning in orange or yellow, an error in red, a state in
// green, a link in blue (a label's tone, a link) reads 4.5:1
// on its pixels, on the window and on a card, light and dark, at scale 1
// and 2. The hues themselves are for marks and fills.
TEST(ReadableText, TextInAHueReadsOnItsPixels) {
    const ColorName tones[] = {ColorName::orange, ColorName::yellow, ColorName::red,
                               ColorName::green,  ColorName::blue,   ColorName::pink};
    for (const Appearance appearance : {Appearance::light, Appearance::dark})
        for (const Ground& ground : grounds(appearance)) {
            QWidget holder;
            QPalette palette = applicationPalette(appearance);
            palette.setColor(QPalette::Window, ground.color);
            holder.setPalette(palette);
            auto* column = new QVBoxLayout(&holder);
            std::vector<std::pair<QString, QLabel*>> labels;
            for (const ColorName tone : tones) {
                auto* label = new QLabel(QStringLiteral("Tavrick is not running, tone %1").arg(int(tone)));
                QFont small = label->font();
                small.setPointSizeF(9);
                label->setFont(small);
                column->addWidget(label);
                setTone(label, tone);
                labels.emplace_back(label->text(), label);
            }
            auto* link = new QLabel;
            column->addWidget(link);
            setLink(link, QStringLiteral("https://example.org"), QStringLiteral("Learn more about sensors"));
            labels.emplace_back(QStringLiteral("a link"), link);
            holder.show();
            for (const double scale : {1.0, 2.0})
                for (const auto& [name, label] : labels) {
                    const test::DrawnText text = test::drawnText(label, scale);
                    ASSERT_GT(text.inked, 0);
                    EXPECT_GE(text.contrast, 4.5)
                        << name.toStdString() << " on " << ground.name << " at scale " << scale
                        << (appearance == Appearance::dark ? ", dark" : ", light");
                }
        }
}

} // namespace
} // namespace tavrick
