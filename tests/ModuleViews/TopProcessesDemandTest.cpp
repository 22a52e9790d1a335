/*
 * Checks that a process list asks the monitor for samples only while its window is visible, and
 * that applied readings reach its rows. Readings are applied by hand to an unthreaded monitor, so
 * nothing here waits for real sampling. After each show or hide the event loop has to run through
 * settle() before the monitor's demand is read.
 */
#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "ModuleViews/TopProcessesView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

void settle() {
    // Handling one event can post another, so a single pass may leave follow-up work queued.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(TopProcessesView, AsksForProcessesEverySecondOnlyWhileItsWindowShows) {
    Monitor::Environment environment;
    environment.threaded = false;
    Monitor monitor(false, std::move(environment));
    auto window = std::make_unique<QWidget>();
    auto* list = new TopProcessesView(ProcessMeasure::cpu, 3, window.get());
    list->watch(monitor);
    settle();
    EXPECT_TRUE(monitor.demandedParts().isEmpty());
    EXPECT_TRUE(list->model().waiting);

    window->show();
    settle();
    EXPECT_EQ(monitor.demandedParts(), SampleParts::processes);
    ASSERT_TRUE(list->demand());
    EXPECT_TRUE(list->demand()->fast());
    EXPECT_EQ(monitor.period(), Monitor::fastPeriod);

    // Each reading's processes reach the list.
    SystemReading reading(Date::fromUnix(1791903600), 1);
    reading.processes = ProcessesReading{};
    reading.processes->count = 2;
    ProcessUsage busy;
    busy.pid = 7;
    busy.name = "busy";
    busy.cpu = 0.5;
    reading.processes->processes = {busy};
    monitor.apply(reading);
    EXPECT_FALSE(list->model().waiting);
    ASSERT_EQ(list->model().rows.size(), 1u);
    EXPECT_EQ(list->model().rows[0].process.name, "busy");

    window->hide();
    settle();
    EXPECT_TRUE(monitor.demandedParts().isEmpty());
    window->show();
    settle();
    EXPECT_EQ(monitor.demandedParts(), SampleParts::processes);
    // A list that goes gives its demand back.
    window.reset();
    // No settle() comes first: the demand must be gone as soon as the window's destructor returns.
    EXPECT_TRUE(monitor.demandedParts().isEmpty());
}

} // namespace
} // namespace tavrick
