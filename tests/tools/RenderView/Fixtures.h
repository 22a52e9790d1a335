#pragma once

#include "History/Culprits/CulpritHistory.h"
#include "History/HistoryEvent.h"
#include "History/HistoryPoint.h"
#include "History/HistorySlice.h"
#include "Readings/Processes/ProcessesReading.h"
#include "Support/Date.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace tavrick::render {

// Fixture data the pictures are drawn from: made the same on every run (no
// clock, no randomness), so two pictures of one view can be compared.

// The end of every fixture span: Tue 13 Oct 2026 15:00 in the local zone of
// the picture (UTC unless TZ says otherwise).
Date fixtureNow();

// One point a minute over the day before `fixtureNow()`: a smooth daily
// shape with busy spells, `scale` high at its peaks.
std::vector<HistoryPoint> dayOfMinutes(int seed, double scale, double floor = 0);
// The same series in buckets of `step` seconds (means), and their peaks.
std::vector<HistoryPoint> buckets(const std::vector<HistoryPoint>& minutes, double step, bool peaks);

// A look-back slice of the day at a step, with culprits and paths.
std::shared_ptr<HistorySlice> daySlice(double step);
// A day of the busiest apps, one record a minute.
std::shared_ptr<CulpritHistory> dayOfCulprits();
// A mix of every kind of event over the day.
std::vector<HistoryEvent> dayOfEvents();
// A processes part with a dozen processes.
ProcessesReading processes();

// A page for the pictures: the window background, 12 pt padding, its
// children in a column.
QWidget* page(std::unique_ptr<QWidget>& owner, int width, int spacing = 10);

} // namespace tavrick::render
