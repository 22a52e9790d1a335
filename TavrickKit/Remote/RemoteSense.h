#pragma once

// What a watcher makes of a message from a paired machine before it keeps
// or shows anything of it. A paired machine holds the right code but may
// still send nonsense (a broken build, a hostile one): here every message is
// cut to the limits the sharer itself keeps (a reading trimmed to the
// processes that matter, every list and text bounded), and every number the
// views would show is held to what a machine can measure: the ranges of
// Readings/QuantityBounds, to which the views hold this machine's own
// figures too. A value outside its range becomes absent, shown as a dash,
// never as the number that came; where the value is not optional, the
// element that holds it (a core, a sensor, a fan, a volume, an interface, a
// process) or else its part goes.
// Pure functions; they never fail.

#include "Readings/QuantityBounds.h"
#include "Remote/RemoteMessage.h"

#include <cstddef>
#include <optional>

namespace tavrick::RemoteWire {

// Dates the link takes: from the reference date (2001-01-01 UTC) to the
// start of 2100. A reading dated outside them is dropped whole (its date
// places everything it holds), and an optional date outside them is absent.
inline constexpr double earliestDate = 0;
inline constexpr double latestDate = 3124137600;  // 2100-01-01 00:00:00 UTC
bool isSensibleDate(Date date);

// The most processes a sharer's trimming leaves (30 + 20 + 15 + 10 + 10).
inline constexpr std::size_t mostTrimmedProcesses = 85;

// The reading as the sharer would have sent it (trimmed, bounded) with its
// numbers held to sense; none when its date is out of bounds.
std::optional<SystemReading> sensible(SystemReading reading);
// Culprits bounded, each with a value within the range of its kind's
// quantity (else it goes); none when the minute's date is out of bounds.
std::optional<MinuteCulprits> sensible(MinuteCulprits culprits);
// The hello bounded, and the facts' figures held to sense: an absurd
// amount of memory, count of cores or of fans is 0 (unknown), a tier with
// an absurd count goes, and so does an absurd count of GPU cores.
RemoteHello sensible(RemoteHello hello);
// The quantity of a culprit's value of a kind: an app's CPU in cores, its
// memory, its power, its disk and network traffic a second.
Quantity culpritQuantity(CulpritKind kind);

// Any received message: slices bounded, hellos, readings and culprits held
// to sense, a day's bytes decoded (decodeDay) into its
// content; none when nothing of it can be kept or a day does not decode.
std::optional<RemoteMessage> received(RemoteMessage message);

} // namespace tavrick::RemoteWire
