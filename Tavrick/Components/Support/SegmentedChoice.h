#pragma once

#include <QString>

class QButtonGroup;
class QWidget;

namespace tavrick {

// Makes checkable buttons side by side in `holder` one choice among them
// (a segmented picker): the group keeps exactly one checked, and a screen
// reader reads the holder as a group named after the choice and the
// segments as radio buttons, not as check boxes each on or off. Call it
// once the buttons are in the group.
void makeSegmentedChoice(QWidget& holder, QButtonGroup& group, const QString& name);

} // namespace tavrick
