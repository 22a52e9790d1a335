#pragma once

#include "Readings/Power/SleepBlocker.h"
#include "Readings/Power/WakeCause.h"

#include <string>
#include <string_view>

namespace tavrick {

// The words the interface tells sleeps, wakes and sleep blockers in. Each
// phrase completes a sentence of a view ("Woken by …", "Slept 2h 5m,
// after …"); localisable ones are looked up in the current language.

// What woke the machine.
std::string wakeCausePhrase(const WakeCause& cause);

// A wake a named process scheduled: known processes by what they stand for,
// compared exactly (letter case included); any other name as written.
std::string scheduledWakePhrase(std::string_view process);

// Why the machine went to sleep, from the reason text of the power log,
// compared exactly; a reason not in the table is shown in lower case.
std::string sleepReasonPhrase(std::string_view reason);

// What a sleep blocker keeps awake, for its tooltip.
std::string sleepBlockerHelp(SleepBlocker::Kind kind);

} // namespace tavrick
