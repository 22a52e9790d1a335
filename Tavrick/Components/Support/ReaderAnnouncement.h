#pragma once

#include <QString>

class QWidget;

namespace tavrick {

// Tells a screen reader something no change of focus tells, as it happens:
// the new order of a table sorted from its titles. It is read once, now,
// and is nowhere among the widget's elements for a reader to meet later.
//
// Readers speak a notification the moment it shows; an element's name or
// description changing is spoken only by some, and not with the text it
// changed to. So the text is told as a notification of `about` that
// shows, named with it.
void announceToReader(QWidget& about, const QString& text);

} // namespace tavrick
