#pragma once

#include <QObject>

#include <functional>

namespace tavrick {

class Monitor;

// Calls `refresh` once for each change of the monitor's reading or history,
// for as long as `receiver` lives. A reading changes both and tells of both,
// the history first, with the reading already taken: the view is built once
// for it, at the first signal.
void refreshOnReadingOrHistory(Monitor& monitor, QObject* receiver, std::function<void()> refresh);

} // namespace tavrick
