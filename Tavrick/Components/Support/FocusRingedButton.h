#pragma once

#include "Components/Style/FocusRing.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <functional>
#include <utility>

namespace tavrick {

// A button whose keyboard focus can be seen from the moment it has it: the
// style draws a flat tool button's focus faintly, and only after a key has
// moved the focus. A ring just inside its edge, 3:1 and more against the
// ground it stands on (the window's colour unless told another).
template <typename Button> class FocusRingedButton : public Button {
public:
    using Button::Button;

    // The colour under the button, where it stands on a fill of its own.
    void setRingGround(std::function<QColor()> ground) {
        ground_ = std::move(ground);
        this->update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        Button::paintEvent(event);
        if (!this->hasFocus()) return;
        QPainter painter(this);
        const QPalette& palette = this->palette();
        const QColor ground = ground_ ? ground_() : palette.color(QPalette::Window);
        FocusRing::paint(painter, this->rect(), FocusRing::color(palette, ground), 4, 1);
    }

private:
    std::function<QColor()> ground_;
};

} // namespace tavrick
