#include "Components/Rows/LinkButton.h"

#include "Components/Style/Fonts.h"

namespace tavrick {

QPushButton* makeLinkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(Fonts::caption());
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleName(text);
    // Return opens a link as Space does, wherever the button stands.
    button->setAutoDefault(true);
    // The accent of the palette's links, whatever the style draws flat buttons with.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: palette(link); }"
                                         "QPushButton:focus { text-decoration: underline; }"));
    return button;
}

QPushButton* makeSmallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Fonts::caption());
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleName(text);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace tavrick
