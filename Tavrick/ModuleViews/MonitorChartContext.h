#pragma once

#include "Components/Charts/HistoryChartModel.h"

namespace tavrick {

class Monitor;

// Fills what a chart reads of the machine on show: the date of its latest
// reading, its minutes of busiest apps (shared with it, never copied) and its
// logical cores.
void applyMonitorContext(HistoryChartModel& chart, const Monitor& monitor);

// The end of a live span: the latest reading's date, else now.
Date liveSpanEnd(const Monitor& monitor);

} // namespace tavrick
