#include "MenuWindow/MenuPlacement.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// A 1920 × 1080 screen with a 30-pixel panel at the top or the bottom, a
// small one, and a second screen to the right of the first (taller, no panel).
const ScreenArea topPanel{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)};
const ScreenArea bottomPanel{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050)};
const ScreenArea leftPanel{QRect(0, 0, 1920, 1080), QRect(48, 0, 1872, 1080)};
const ScreenArea small{QRect(0, 0, 800, 600), QRect(0, 24, 800, 576)};
const ScreenArea second{QRect(1920, -200, 1280, 1400), QRect(1920, -200, 1280, 1400)};

TEST(MenuPlacement, WindowOpensBesideTheClickInsideTheAvailableArea) {
    const QSize size(300, 500);
    const QPoint pointer(999, 999);
    struct Case {
        const char* name;
        std::vector<ScreenArea> screens;
        std::optional<QPoint> click;
        QRect expected;
    };
    const Case cases[] = {
        // Under the point, centred on it.
        {"top panel, middle", {topPanel}, QPoint(1000, 15), QRect(850, 30, 300, 500)},
        // Pushed in from the right and left edges.
        {"top panel, right edge", {topPanel}, QPoint(1910, 15), QRect(1620, 30, 300, 500)},
        {"top panel, left edge", {topPanel}, QPoint(5, 15), QRect(0, 30, 300, 500)},
        // A point under the panel: a gap of 4 below it.
        {"point below the panel", {topPanel}, QPoint(1000, 40), QRect(850, 44, 300, 500)},
        // A bottom panel: above the point, resting on the panel.
        {"bottom panel, middle", {bottomPanel}, QPoint(1000, 1065), QRect(850, 550, 300, 500)},
        {"bottom panel, right corner", {bottomPanel}, QPoint(1919, 1079), QRect(1620, 550, 300, 500)},
        // A side panel: beside it, below the point.
        {"left panel", {leftPanel}, QPoint(20, 300), QRect(48, 304, 300, 500)},
        {"left panel, low", {leftPanel}, QPoint(20, 900), QRect(48, 396, 300, 500)},
        // A window taller than what remains is kept inside.
        {"small screen, top", {small}, QPoint(400, 10), QRect(250, 24, 300, 500)},
        {"small screen, bottom", {small}, QPoint(400, 590), QRect(250, 86, 300, 500)},
        // Two screens: the window stays on the screen of the point.
        {"second screen, top", {topPanel, second}, QPoint(3190, -195), QRect(2900, -191, 300, 500)},
        {"second screen, low", {topPanel, second}, QPoint(2000, 1190), QRect(1920, 686, 300, 500)},
        {"first screen beside the second", {topPanel, second}, QPoint(1915, 15), QRect(1620, 30, 300, 500)},
        // A point outside every screen counts for the nearest one.
        {"point off screen", {topPanel, second}, QPoint(5000, 100), QRect(2900, 104, 300, 500)},
        // No point from the host: at the pointer.
        {"no point", {topPanel}, std::nullopt, QRect(849, 495, 300, 500)},
        // No screens: at the point as it is.
        {"no screens", {}, QPoint(10, 10), QRect(10, 10, 300, 500)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuWindowFrame(size, c.click, pointer, c.screens), c.expected) << c.name;
}

TEST(MenuPlacement, CardsLimitFollowsTheScreenAndTheOverride) {
    EXPECT_EQ(cardsHeightLimit(std::nullopt, QRect(0, 0, 1000, 800)), 710);
    EXPECT_EQ(cardsHeightLimit(std::nullopt, QRect(0, 0, 1000, 300)), 240);
    EXPECT_EQ(cardsHeightLimit(std::nullopt, QRect(0, 0, 1000, 330)), 240);
    EXPECT_EQ(cardsHeightLimit(std::nullopt, QRect(0, 0, 1000, 331)), 241);
    EXPECT_EQ(cardsHeightLimit(std::nullopt, std::nullopt), 810);
    EXPECT_EQ(cardsHeightLimit(400, QRect(0, 0, 1000, 2000)), 400);

    EXPECT_EQ(cardsViewHeight(710, 710), std::make_pair(710, false));
    EXPECT_EQ(cardsViewHeight(711, 710), std::make_pair(710, true));
    EXPECT_EQ(cardsViewHeight(500, 400), std::make_pair(400, true));
    EXPECT_EQ(cardsViewHeight(120, 400), std::make_pair(120, false));
}

TEST(MenuPlacement, DetailPanelGoesBesideTheMenuLevelWithTheCard) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect menu;
        int cardTop;
        int content;
        std::optional<QRect> available;
        QRect expected;
    };
    const Case cases[] = {
        // Left of the menu, 6 apart, top level with the card.
        {"room on the left", QRect(1600, 30, 300, 700), 200, 400, screen, QRect(1274, 200, 320, 400)},
        // Closer than 326 to the left edge: right of the menu.
        {"no room on the left", QRect(325, 30, 300, 700), 200, 400, screen, QRect(631, 200, 320, 400)},
        {"just room on the left", QRect(326, 30, 300, 700), 200, 400, screen, QRect(0, 200, 320, 400)},
        // A card near the bottom: the panel rests on the bottom.
        {"card near the bottom", QRect(1600, 300, 300, 700), 900, 400, screen, QRect(1274, 680, 320, 400)},
        // Taller than the screen less 8: that tall, from the top.
        {"too tall", QRect(1600, 30, 300, 700), 200, 5000, screen, QRect(1274, 8, 320, 1072)},
        // A tiny screen still gives up to 200.
        {"tiny screen", QRect(1600, 0, 300, 100), 50, 500, QRect(0, 0, 1920, 150), QRect(1274, 0, 320, 200)},
        // No screen: the 1440 × 900 stand-in.
        {"no screen", QRect(1000, 30, 300, 700), 100, 300, std::nullopt, QRect(674, 100, 320, 300)},
        // A second screen to the right: its own left edge counts.
        {"second screen", QRect(2000, 0, 300, 700), 100, 300, QRect(1920, 0, 1280, 1024), QRect(2306, 100, 320, 300)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detailPanelFrame(c.menu, c.cardTop, c.content, c.available), c.expected) << c.name;

    EXPECT_FALSE(detailPanelMoves(QRect(10, 10, 320, 300), QRect(10, 10, 320, 300)));
    EXPECT_TRUE(detailPanelMoves(QRect(10, 10, 320, 300), QRect(10, 10, 320, 301)));
    EXPECT_TRUE(detailPanelMoves(QRect(10, 10, 320, 300), QRect(11, 10, 320, 300)));
    EXPECT_TRUE(detailPanelMoves(QRect(10, 10, 320, 300), QRect(10, 9, 320, 300)));
}

using Step = DetailFollowRule::Step;

TEST(DetailFollowRule, FollowsTheHoveredCardAndLeavesAfterADelay) {
    const QRect cpu(100, 100, 280, 120);
    const QRect memory(100, 228, 280, 100);
    const std::vector<DetailFollowRule::Card> cards = {{Module::cpu, cpu}, {Module::memory, memory}};
    const QRect panel(-226, 100, 320, 400);
    const QPoint outside(600, 600);

    DetailFollowRule rule;
    EXPECT_EQ(rule.step(outside, std::nullopt, cards, 0), Step{});
    EXPECT_EQ(rule.step(QPoint(150, 150), std::nullopt, cards, 0.1), (Step{Step::Kind::show, Module::cpu}));
    rule.setShown(Module::cpu);
    EXPECT_EQ(rule.step(QPoint(150, 160), panel, cards, 0.2), Step{});
    // Onto the memory card: switches at once.
    EXPECT_EQ(rule.step(QPoint(150, 250), panel, cards, 0.3), (Step{Step::Kind::show, Module::memory}));
    rule.setShown(Module::memory);

    // Away for 0.3 s and back: kept.
    EXPECT_EQ(rule.step(outside, panel, cards, 1.0), Step{});
    EXPECT_EQ(rule.step(outside, panel, cards, 1.3), Step{});
    EXPECT_EQ(rule.step(QPoint(150, 250), panel, cards, 1.31), Step{});
    // Away for 0.4 s: hidden.
    EXPECT_EQ(rule.step(outside, panel, cards, 2.0), Step{});
    EXPECT_EQ(rule.step(outside, panel, cards, 2.25), Step{});
    EXPECT_EQ(rule.step(outside, panel, cards, 2.4), (Step{Step::Kind::hide, Module::memory}));
    rule.setShown(std::nullopt);
    EXPECT_EQ(rule.step(outside, std::nullopt, cards, 3.0), Step{});
}

TEST(DetailFollowRule, ThePanelKeepsItselfWhileThePointerRestsOnIt) {
    const std::vector<DetailFollowRule::Card> cards = {{Module::cpu, QRect(100, 100, 280, 120)}};
    const QRect panel(-226, 100, 320, 400);
    DetailFollowRule rule;
    rule.setShown(Module::cpu);
    // Crossing the gap within 0.35 s, then resting in the panel for long.
    EXPECT_EQ(rule.step(QPoint(97, 150), panel, cards, 0), Step{});
    EXPECT_EQ(rule.step(QPoint(50, 150), panel, cards, 0.3), Step{});
    EXPECT_EQ(rule.step(QPoint(50, 150), panel, cards, 100), Step{});
    // Out of the panel, and gone after the delay from there.
    EXPECT_EQ(rule.step(QPoint(-400, 150), panel, cards, 100.1), Step{});
    EXPECT_EQ(rule.step(QPoint(-400, 150), panel, cards, 100.5), (Step{Step::Kind::hide, Module::cpu}));
}

TEST(DetailFollowRule, CardsOutOfSightNeverCount) {
    // A card scrolled out (no rectangle), and one only half visible.
    const std::vector<DetailFollowRule::Card> cards = {{Module::disk, std::nullopt},
                                                       {Module::power, QRect(100, 500, 280, 40)}};
    DetailFollowRule rule;
    EXPECT_EQ(rule.step(QPoint(150, 470), std::nullopt, cards, 0), Step{});
    EXPECT_EQ(rule.step(QPoint(150, 520), std::nullopt, cards, 0), (Step{Step::Kind::show, Module::power}));
}

} // namespace
} // namespace tavrick
