/*
 * Works out where the menu window and its detail panel stand, and decides when the panel shows or
 * hides. The placement functions keep no state: a point picks a screen, and that screen's free
 * area bounds the frame. The follow rule does hold state between polls: the module shown and the
 * time the pointer left. It only proposes a step; the caller carries it out and reports back
 * through setShown(), on which the next step relies.
 */
#include "MenuWindow/MenuPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavrick {

namespace {

// Squared distance from a point to a rectangle (0 inside).
long long distanceSquared(const QRect& rect, QPoint point) {
    const long long dx = point.x() < rect.left() ? rect.left() - point.x()
                         : point.x() > rect.right() ? point.x() - rect.right()
                                                    : 0;
    const long long dy = point.y() < rect.top() ? rect.top() - point.y()
                         : point.y() > rect.bottom() ? point.y() - rect.bottom()
                                                     : 0;
    return dx * dx + dy * dy;
}

// A start coordinate that keeps a length inside [low, low + room), the start
// edge winning when it does not fit.
int keepInside(int start, int length, int low, int room) {
    return std::max(low, std::min(start, low + room - length));
}

} // namespace

std::optional<ScreenArea> screenAt(const std::vector<ScreenArea>& screens, QPoint point) {
    const ScreenArea* best = nullptr;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const ScreenArea& screen : screens) {
        if (screen.geometry.isEmpty()) continue;
        const long long d = distanceSquared(screen.geometry, point);
        // Strictly less: of screens equally near, or overlapping at the point, the first in the
        // list wins.
        if (d < bestDistance) {
            best = &screen;
            bestDistance = d;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

QRect menuWindowFrame(QSize size, std::optional<QPoint> click, QPoint pointer, const std::vector<ScreenArea>& screens) {
    const QPoint at = click.value_or(pointer);
    const std::optional<ScreenArea> screen = screenAt(screens, at);
    if (!screen) return {at, size};
    // Some screens report no free area: the whole screen stands in.
    const QRect area = screen->available.isEmpty() ? screen->geometry : screen->available;
    const bool above = at.y() > screen->geometry.center().y();
    int top = above ? at.y() - menuWindowGap - size.height() : at.y() + menuWindowGap;
    // A point inside a top or bottom panel: the window starts at the panel's edge.
    top = keepInside(top, size.height(), area.top(), area.height());
    const int left = keepInside(at.x() - size.width() / 2, size.width(), area.left(), area.width());
    return {QPoint(left, top), size};
}

int cardsHeightLimit(std::optional<int> override, std::optional<QRect> available) {
    // An override skips the minimum of 240; a negative one counts as 0.
    if (override) return std::max(0, *override);
    if (!available) return 810;
    return std::max(240, available->height() - 90);
}

std::pair<int, bool> cardsViewHeight(int natural, int limit) {
    if (natural > limit) return {limit, true};
    return {std::max(0, natural), false};
}

QRect detailPanelFrame(QRect menuFrame, int cardTop, int contentHeight, std::optional<QRect> available) {
    const QRect area = available && !available->isEmpty() ? *available : QRect(0, 0, 1440, 900);
    const int greatest = area.height() - 8 <= 200 ? 200 : area.height() - 8;
    const int height = std::min(greatest, std::max(0, contentHeight));
    int left = menuFrame.left() - detailPanelWidth - detailPanelGap;
    // QRect::right() is the last pixel inside, hence the 1. A menu 300 wide at 100 in an area from
    // 0 would put the panel at -226, so it goes to 406.
    if (left < area.left()) left = menuFrame.right() + 1 + detailPanelGap;
    // Level with the card, pushed up from the bottom, never above the top.
    const int top = std::max(area.top(), std::min(area.bottom() + 1 - height, cardTop));
    return {left, top, detailPanelWidth, height};
}

bool detailPanelMoves(QRect current, QRect wanted) {
    return std::abs(current.height() - wanted.height()) >= 1 || std::abs(current.left() - wanted.left()) >= 1 ||
           std::abs(current.top() - wanted.top()) >= 1;
}

DetailFollowRule::Step DetailFollowRule::step(QPoint pointer, std::optional<QRect> panel, const std::vector<Card>& cards,
                                              double now) {
    // The panel is asked before the cards, so a card beneath it cannot take over the details.
    if (panel && panel->contains(pointer)) {
        outsideSince_.reset();
        return {};
    }
    for (const Card& card : cards) {
        if (!card.rect || !card.rect->contains(pointer)) continue;
        outsideSince_.reset();
        // shown_ is left alone here: the same show is proposed on each poll until setShown()
        // confirms it. Moving between cards swaps at once, without the delay.
        if (shown_ != card.module) return {Step::Kind::show, card.module};
        return {};
    }
    if (!shown_) return {};
    // The first poll outside starts the count. A time that is not finite is replaced, as a NaN
    // would never compare past the delay.
    if (!outsideSince_ || !std::isfinite(*outsideSince_)) outsideSince_ = now;
    // Left at 10.0, the panel stays at 10.2 and hides at 10.4; touching it or a card in between
    // starts the count afresh.
    if (now - *outsideSince_ > leaveDelay) {
        outsideSince_.reset();
        return {Step::Kind::hide, *shown_};
    }
    return {};
}

void DetailFollowRule::setShown(std::optional<Module> module) { shown_ = module; }

void DetailFollowRule::reset() {
    shown_.reset();
    outsideSince_.reset();
}

} // namespace tavrick
