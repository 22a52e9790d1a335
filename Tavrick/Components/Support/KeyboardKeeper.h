#pragma once

class QWidget;

namespace tavrick {

// Enables or disables `control`. A control disabled with the keyboard on it
// would hand the keyboard to whatever comes next in the Tab order, far from
// what the user was doing (This Week's Later reaching the present leaves it
// on "Show on the Charts"); the keyboard goes to `instead` first, its
// neighbour that still acts, and a screen reader hears it arrive there as
// on any move of the keyboard. When `instead` cannot take the keyboard
// either, Qt's own choice stands.
void setEnabledKeepingKeyboard(QWidget& control, bool enabled, QWidget& instead);

} // namespace tavrick
