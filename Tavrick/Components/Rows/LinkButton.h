#pragma once

#include <QPushButton>
#include <QString>

namespace tavrick {

// A button drawn as a link: the caption font in the accent colour, no frame,
// reachable by keyboard and opened by Space or Return, its text its
// accessible name.
QPushButton* makeLinkButton(const QString& text, QWidget* parent = nullptr);

// A small framed button in the caption font, for actions under a notice.
QPushButton* makeSmallButton(const QString& text, QWidget* parent = nullptr);

} // namespace tavrick
