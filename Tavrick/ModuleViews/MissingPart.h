#pragma once

#include "Readings/Processes/ProcessesReading.h"

#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace tavrick {

// A part of the reading Linux gives nothing for on a machine (no GPU it can
// read, no temperature sensors or fans, no frequency of its cores, no power
// figure at all, as in a virtual machine; no power of the whole system, or
// of the chip's parts; no energy use per process): a sentence stands where
// the part's views would be, so a card or a page never stands empty.
enum class MissingPart { gpu, sensors, frequencies, power, systemPower, chipPower, processEnergy };

// The sentence; `isRemote` speaks of the watched machine rather than this one.
QString missingPartText(MissingPart part, bool isRemote);
// The sentence as a label in the callout font and the secondary colour,
// wrapping onto as many lines as it needs.
QLabel* missingPartLabel(MissingPart part, bool isRemote, QWidget* parent = nullptr);

// Whether the lists of processes by energy would stand empty for ever: on
// this machine when its process records carry no energy (never on Linux); on
// a watched one when its reading's processes carry none.
bool processEnergyMissing(bool isRemote, const std::optional<ProcessesReading>& processes = std::nullopt);

} // namespace tavrick
