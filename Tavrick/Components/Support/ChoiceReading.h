#pragma once

class QComboBox;

namespace tavrick {

// Has a screen reader read a picker as the desktop's own pickers read:
// its label (the row's title, through the buddy), its role and its value
// when the keyboard arrives, and the new value each time the keyboard
// changes it.
//
// Qt reads a closed picker's value from a selection of its popup's rows
// that its bridge does not offer, so readers find no value; and it tells a
// change only as a new name, which readers leave unsaid for a picker. The
// picker here reads its value as its text, and tells a change from the
// keyboard as it happens.
void readChoiceAloud(QComboBox& box);

} // namespace tavrick
