#pragma once

#include "MenuBar/MenuBarLayout.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <utility>
#include <vector>

namespace tavrick {

// Where the menu window and its detail panel go, as pure functions of the
// screens' rectangles (Qt's global coordinates: origin at the top left,
// y growing downward, device-independent pixels).

struct ScreenArea {
    // The whole screen, and the part panels and docks leave free.
    QRect geometry;
    QRect available;
};

// The menu window's width, and its gap to the point it opens from.
inline constexpr int menuWindowWidth = 300;
inline constexpr int menuWindowGap = 4;

// The screen a point is on: the one whose geometry holds it, else the one
// nearest to it; none without screens.
std::optional<ScreenArea> screenAt(const std::vector<ScreenArea>& screens, QPoint point);

// The menu window's frame for a click at `click` (the status item's point),
// or at the pointer when the host gave none. The window is centred under
// the point, or above it when the point lies in the lower half of its
// screen (a bottom panel), and kept inside that screen's available area.
// Without screens it stays at the point.
QRect menuWindowFrame(QSize size, std::optional<QPoint> click, QPoint pointer, const std::vector<ScreenArea>& screens);

// The cards' height limit: the override when set; else the available height
// of the window's screen minus 90, at least 240; 810 with no screen.
int cardsHeightLimit(std::optional<int> override, std::optional<QRect> available);
// The height the cards take and whether they scroll: their natural height up
// to the limit, the limit with a scroll bar past it.
std::pair<int, bool> cardsViewHeight(int natural, int limit);

// The detail panel's width, and its gap to the menu window.
inline constexpr int detailPanelWidth = 320;
inline constexpr int detailPanelGap = 6;

// The detail panel's frame: left of the menu window when there is room,
// else right of it; its top level with the card's top, pushed up to stay
// above the available area's bottom, never above its top; its height its
// content's, at most the available height minus 8 (never under 200).
// Without a screen the area is 0, 0, 1440 × 900.
QRect detailPanelFrame(QRect menuFrame, int cardTop, int contentHeight, std::optional<QRect> available);
// Whether a panel at `current` should move to `wanted`: by a whole pixel or
// more in its left edge, its top edge or its height.
bool detailPanelMoves(QRect current, QRect wanted);

// The detail panel's follow rule, one step per poll of the pointer.
class DetailFollowRule {
public:
    // How long the pointer may be outside the panel and every card (seconds).
    static constexpr double leaveDelay = 0.35;

    struct Card {
        Module module;
        // On screen, clipped to what can be seen; none when out of sight.
        std::optional<QRect> rect;
    };
    struct Step {
        enum class Kind { none, show, hide } kind = Kind::none;
        Module module = Module::cpu;
        bool operator==(const Step&) const = default;
    };

    // The panel's frame while it is visible; the cards in the menu's order.
    Step step(QPoint pointer, std::optional<QRect> panel, const std::vector<Card>& cards, double now);
    // What the panel now shows (the caller did what the step said).
    void setShown(std::optional<Module> module);
    std::optional<Module> shown() const { return shown_; }
    void reset();

private:
    std::optional<Module> shown_;
    std::optional<double> outsideSince_;
};

} // namespace tavrick
