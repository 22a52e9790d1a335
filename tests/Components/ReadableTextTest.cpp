#include "Style/ThemeColor.h"

#include "FocusMarks.h"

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

} // namespace
} // namespace tavrick
