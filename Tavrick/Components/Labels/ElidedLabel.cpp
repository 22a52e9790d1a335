/*
 * Keeps the whole text apart from the shortened one on show, and fits it again from the whole
 * whenever text or width changes.
 */
#include "Components/Labels/ElidedLabel.h"

#include "Components/Style/TextPainting.h"
#include "Support/ShortenedText.h"

#include <QResizeEvent>

namespace tavrick {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The ignored width lets a layout make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width()));
    // Text and tooltip are set only when they differ, so a resize that changes neither causes no
    // further updates.
    if (shown != text()) setText(shown);
    if (shown != full_) tellShortenedText(full_, shown);
    const QString tip = shown == full_ || full_.trimmed().isEmpty() ? QString() : plainToolTip(full_);
    if (tip != toolTip()) setToolTip(tip);
}

} // namespace tavrick
