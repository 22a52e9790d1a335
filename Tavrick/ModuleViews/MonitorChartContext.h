#pragma once

#include "Components/Charts/HistoryChartModel.h"

class QWidget;

namespace tavrick {

class Monitor;

// Fills what a chart reads of the machine on show: the date of its latest
// reading and its minutes of busiest apps (shared with it, never copied).
void applyMonitorContext(HistoryChartModel& chart, const Monitor& monitor);

// Tells every chart under `holder` (a page, a panel) the logical cores of the
// machine it shows, now and whenever the monitor's facts change, so that an
// app's CPU time reads as a share of that whole machine.
void showMachineToCharts(QWidget* holder, const Monitor& monitor);

// The end of a live span: the latest reading's date, else now.
Date liveSpanEnd(const Monitor& monitor);

} // namespace tavrick
