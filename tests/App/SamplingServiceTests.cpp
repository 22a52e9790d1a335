/*
 * Asks one service for many readings at once and checks, through a script shared with its fake
 * sampler, that they ran one after another, in the order asked, on the service's own thread. The
 * service has to be prepared first: a read asked for before prepare() gives an empty answer.
 */
#include "App/Monitor/SamplingService.h"

#include "MonitorFakes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace tavrick {
namespace {

using P = SampleParts;

QCoro::Task<std::vector<std::optional<SystemReading>>> readMany(SamplingService& service, int count) {
    // Every read is asked for before the first is awaited.
    std::vector<QCoro::Task<std::optional<SystemReading>>> tasks;
    // The parts alternate between 1 and 2, so two neighbours swapped, or merged into one read,
    // would show in the script.
    for (int i = 0; i < count; ++i) tasks.push_back(service.read(SampleParts(1 + (i % 2)), std::nullopt));
    std::vector<std::optional<SystemReading>> readings;
    for (auto& task : tasks) readings.push_back(co_await task);
    co_return readings;
}

TEST(SamplingService, ReadsRunOneAtATimeInOrderOnItsOwnThread) {
    test::MonitorRig rig;
    auto script = rig.script;
    SamplingService service([script] { return std::make_unique<test::FakeSampler>(script); });
    ASSERT_NE(service.thread(), QThread::currentThread());

    // Nothing is read before the samplers are made.
    EXPECT_FALSE(QCoro::waitFor(service.read(P::cpu, std::nullopt)));
    const SamplingService::Prepared prepared = QCoro::waitFor(service.prepare());
    EXPECT_EQ(prepared.facts.chip, "Test Chip");
    EXPECT_TRUE(prepared.hasIOReport);

    const auto readings = QCoro::waitFor(readMany(service, 40));
    ASSERT_EQ(readings.size(), 40u);
    for (const auto& reading : readings) EXPECT_TRUE(reading);
    service.invalidateVolumes();
    EXPECT_FALSE(QCoro::waitFor(service.readMinuteProcesses(60, std::nullopt)));

    // The service and its thread are still there, so the script's lists are read under its mutex.
    std::lock_guard lock(script->mutex);
    ASSERT_EQ(script->reads.size(), 40u);
    for (std::size_t i = 0; i < script->reads.size(); ++i) {
        EXPECT_EQ(script->reads[i], SampleParts(1 + static_cast<std::int64_t>(i % 2))) << i;
        EXPECT_EQ(script->threads[i], service.thread());
    }
    EXPECT_EQ(script->mostRunning.load(), 1);
    EXPECT_EQ(script->invalidations, 1);
}

} // namespace
} // namespace tavrick
