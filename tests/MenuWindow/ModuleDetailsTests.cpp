#include "MenuWindow/ModuleDetails.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

std::vector<QString> views(Module module, const SystemReading* reading) {
    std::vector<QString> names;
    for (const DetailCard& card : moduleDetailCards(module, reading)) names.push_back(card.view);
    return names;
}

std::vector<QString> list(std::initializer_list<const char*> names) {
    std::vector<QString> out;
    for (const char* name : names) out.push_back(QString::fromLatin1(name));
    return out;
}

TEST(ModuleDetails, EachCardOpensItsModulesViews) {
    SystemReading full(Date{0}, 1);
    full.cpu = CPUReading{};
    full.cpu->clusters = {ClusterReading{}};
    full.gpu = GPUReading{};
    full.power = PowerReading{};
    full.power->ane = 0.2;
    full.battery = BatteryReading{};
    full.accessories = std::vector<AccessoryBattery>{AccessoryBattery{}};
    full.drives = std::vector<DriveHealth>{DriveHealth{}};
    full.sensors = SensorsReading{};
    full.sensors->fans = {FanReading{}};

    struct Case {
        Module module;
        std::vector<QString> withAll;
        std::vector<QString> withNothing;
    };
    const Case cases[] = {
        {Module::cpu, list({"CoreRings", "ClusterList", "TopProcesses", "CulpritTotals", "LoadAndUptime"}),
         list({"CoreRings", "TopProcesses", "CulpritTotals", "LoadAndUptime"})},
        {Module::gpu, list({"GPUSummary", "NeuralEngineSummary", "TopProcesses"}),
         list({"NoGPUReading", "TopProcesses"})},
        {Module::memory, list({"MemorySummary", "TopProcesses", "CulpritTotals"}),
         list({"MemorySummary", "TopProcesses", "CulpritTotals"})},
        {Module::disk, list({"VolumeList", "DriveHealthView", "DiskActivity", "TopProcesses", "CulpritTotals"}),
         list({"VolumeList", "DiskActivity", "TopProcesses", "CulpritTotals"})},
        {Module::network, list({"InterfaceList", "ConnectionView", "TopTraffic", "CulpritTotals"}),
         list({"InterfaceList", "ConnectionView", "TopTraffic", "CulpritTotals"})},
        {Module::sensors, list({"SensorSummary", "FanList+FanBoostLine"}), list({"NoSensorsReading"})},
        // Linux keeps no energy per process: a sentence stands for the two
        // lists that would stay empty for ever.
        {Module::power,
         list({"PowerSummary", "BatteryDrain", "AccessoryBatteries", "SleepView", "ChipPower", "BatteryDetails",
               "NoProcessEnergy"}),
         list({"PowerSummary", "SleepView", "NoProcessEnergy"})},
    };
    const SystemReading empty(Date{0}, 1);
    for (const Case& c : cases) {
        EXPECT_EQ(views(c.module, &full), c.withAll) << rawValue(c.module);
        EXPECT_EQ(views(c.module, &empty), c.withNothing) << rawValue(c.module);
        // Before the first reading: as with an empty one.
        EXPECT_EQ(views(c.module, nullptr), c.withNothing) << rawValue(c.module);
    }
    // The arguments the views are built with.
    EXPECT_EQ(moduleDetailCards(Module::power, &full)[1].arguments,
              QStringLiteral("window: 14400, chartHeight: 44, count: 4"));
    EXPECT_EQ(moduleDetailCards(Module::cpu, &full)[2].arguments, QStringLiteral("measure: cpu, count: 5"));

    // A GPU part without the power part: the sentence is gone, no Neural Engine.
    SystemReading gpuOnly(Date{0}, 1);
    gpuOnly.gpu = GPUReading{};
    EXPECT_EQ(views(Module::gpu, &gpuOnly), list({"GPUSummary", "TopProcesses"}));
    // Chip power without a Neural Engine channel (every machine but a few):
    // no Neural Engine card either, since it would show nothing.
    gpuOnly.power = PowerReading{};
    gpuOnly.power->cpu = 3;
    EXPECT_EQ(views(Module::gpu, &gpuOnly), list({"GPUSummary", "TopProcesses"}));
    // Sensors without fans or named groups: the summary says so itself.
    SystemReading bare(Date{0}, 1);
    bare.sensors = SensorsReading{};
    EXPECT_EQ(views(Module::sensors, &bare), list({"SensorSummary"}));
}

} // namespace
} // namespace tavrick
