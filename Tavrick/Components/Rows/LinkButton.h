#pragma once

#include <QPushButton>
#include <QString>

namespace tavrick {

// A button drawn as a link: the caption font in the accent colour, no frame,
// reachable by keyboard and opened by Space or Return, read as a link named
// by its text.
QPushButton* makeLinkButton(const QString& text, QWidget* parent = nullptr);

// A small framed button in the caption font, for actions under a notice.
QPushButton* makeSmallButton(const QString& text, QWidget* parent = nullptr);

} // namespace tavrick
