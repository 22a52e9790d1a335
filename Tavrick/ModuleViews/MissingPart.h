#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tavrick {

// A part of the reading Linux gives nothing for on a machine (no GPU it can
// read, no temperature sensors or fans, no frequency of its cores, no power
// figure at all, as in a virtual machine; no power of the whole system, or
// of the chip's parts): a sentence stands where the part's views would be,
// so a card or a page never stands empty.
enum class MissingPart { gpu, sensors, frequencies, power, systemPower, chipPower };

// The sentence; `isRemote` speaks of the watched machine rather than this one.
QString missingPartText(MissingPart part, bool isRemote);
// The sentence as a label in the callout font and the secondary colour,
// wrapping onto as many lines as it needs.
QLabel* missingPartLabel(MissingPart part, bool isRemote, QWidget* parent = nullptr);

} // namespace tavrick
