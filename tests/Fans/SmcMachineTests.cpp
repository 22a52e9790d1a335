// The controller of fixture machines, from the shim up: the sensors part of
// a reading, fan control and the fan report over hwmon chips and over the
// applesmc driver.

#include "AppleSmcEmulator.h"
#include "TestSupport.h"

#include "Fans/FanControl.h"
#include "Fans/FanReport.h"
#include "Readings/Sensors/SMC.h"
#include "Readings/Sensors/SensorsReader.h"
#include "Readings/SystemSampler.h"
#include "Shim/SmcBackend.h"
#include "Shim/SmcConnection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace tavrick;
using namespace tavrick::test;
namespace fs = std::filesystem;

namespace {

// A copy of the hwmon fixture machine that the shim reads, restored after.
class HwmonMachine : public ::testing::Test {
protected:
    // Tests rewrite and remove files, so they work on a copy and the fixture stays as it is. It
    // has to be recursive, as the chips lie several directories down.
    void SetUp() override {
        fs::copy(fixturePath("hwmon"), machine.path(), fs::copy_options::recursive);
    }
    const char* root() const { return machine.path().c_str(); }

    std::string hwmon(const std::string& relative) const {
        return readFile(machine.path() / "sys/class/hwmon" / relative);
    }
    void chmod(const std::string& relative, mode_t mode) const {
        // The leading :: picks the system call, which this member's name hides. A failed assertion
        // returns from this helper only, so the test itself would run on with the old mode.
        ASSERT_EQ(::chmod((machine.path() / "sys/class/hwmon" / relative).c_str(), mode), 0);
    }
    // Every file of the machine with its content.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(machine.path()))
            if (e.is_regular_file()) out[fs::relative(e.path(), machine.path()).string()] = readFile(e.path());
        return out;
    }

    TempDir machine;
};

} // namespace

TEST_F(HwmonMachine, SensorsPartFromTheChips) {
    auto smc = SMC::open(FileSystemRoot(root()));
    ASSERT_NE(smc, nullptr);
    EXPECT_EQ(smc->fanCount(), 3);
    ASSERT_TRUE(smc->systemPower());
    EXPECT_NEAR(*smc->systemPower(), 12.345678, 1e-5);

    auto reading = readSensors(*smc, nullptr, false, true);
    ASSERT_TRUE(reading);
    std::vector<std::pair<std::string, SensorGroup>> seen;
    for (const auto& s : reading->sensors) seen.emplace_back(s.key, s.group);
    // The order is compared as well as the content: the sensors come sorted by key, digits before
    // letters and upper case before lower, so Tp0A follows Tp01.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, SensorGroup>>{
                        {"TB00", SensorGroup::battery}, {"TB0T", SensorGroup::battery},
                        {"TH00", SensorGroup::storage}, {"TH01", SensorGroup::storage},
                        {"Tg00", SensorGroup::gpu},     {"Tg0f", SensorGroup::gpu},
                        {"Tm00", SensorGroup::memory},  {"Tp00", SensorGroup::cpu},
                        {"Tp01", SensorGroup::cpu},     {"Tp0A", SensorGroup::cpu}}))
        << "the garbage reading (Tp02) is left out, and so are the other sensors";
    // Index 2 is TH00. Its value is a 32-bit float widened to double, and 38.85 has no exact
    // binary form, so the plain double 38.85 would not compare equal.
    EXPECT_EQ(reading->sensors[2].celsius, double(38.85f));
    EXPECT_EQ(reading->group(SensorGroup::cpu)->maximum, 51.25);
    EXPECT_EQ(reading->group(SensorGroup::cpu)->sensors, 3);

    ASSERT_EQ(reading->fans.size(), 3u);
    // The values are the fan's index, speed, target, minimum and maximum. An empty optional means
    // there is no such figure, as for the maximum of fan 2.
    EXPECT_EQ(reading->fans[0], (FanReading{0, 2315, 2315.0, 1200.0, 5800.0}));
    EXPECT_EQ(reading->fans[1], (FanReading{1, 1200, std::nullopt, 0.0, 3300.0})) << "duty-cycle fan: no target";
    EXPECT_EQ(reading->fans[2], (FanReading{2, 850, 900.0, 300.0, std::nullopt}));

    auto all = readSensors(*smc, nullptr, true, true);
    EXPECT_EQ(all->sensors.size(), 12u) << "Tx00 (acpitz) and Tx01 (an unnamed macsmc sensor) join";
}

// The sampler keeps its controller for the monitor's life: sample after
// sample it gives the sensors part a controller opened for that sample
// gives, as values change, sensors fail and chips come and go. A chip
// added shows at the next read.
TEST_F(HwmonMachine, KeptControllerReadsWhatAFreshOneReads) {
    const fs::path hwmon = machine.path() / "sys/class/hwmon";
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on one another: each runs on the machine as the last one left it, so "a chip
    // comes" finds hwmon2 free and the final step undoes the second.
    const std::vector<Step> steps = {
        {"values change",
         [&] {
             // hwmon counts temperatures in thousandths of a degree and power in millionths of a
             // watt, so 71000 is 71 degrees and 9000000 is 9 W.
             machine.write("/sys/class/hwmon/hwmon0/temp1_input", "71000\n");
             machine.write("/sys/class/hwmon/hwmon2/fan1_input", "1500\n");
             machine.write("/sys/class/hwmon/hwmon5/power1_input", "9000000\n");
         }},
        {"a sensor fails its reads",
         [&] {
             fs::remove(hwmon / "hwmon1/temp1_input");
             // A directory under the sensor's name can be opened but not read (EISDIR), so the
             // entry is still there while its reads fail, even for root, whom permission bits
             // would not stop.
             fs::create_directory(hwmon / "hwmon1/temp1_input");
         }},
        {"a chip goes", [&] { fs::remove_all(hwmon / "hwmon2"); }},
        {"a chip comes",
         [&] {
             // The freed number goes to another driver, so a controller that still took hwmon2 for
             // the chip it once was would differ from the fresh one.
             machine.write("/sys/class/hwmon/hwmon2/name", "nouveau\n");
             machine.write("/sys/class/hwmon/hwmon2/temp1_input", "66000\n");
             machine.write("/sys/class/hwmon/hwmon12/name", "coretemp\n");
             machine.write("/sys/class/hwmon/hwmon12/temp1_input", "47000\n");
             machine.write("/sys/class/hwmon/hwmon12/temp1_label", "Package id 1\n");
         }},
        {"the failing sensor answers again",
         [&] {
             fs::remove(hwmon / "hwmon1/temp1_input");
             machine.write("/sys/class/hwmon/hwmon1/temp1_input", "39000\n");
         }},
    };
    // Opened before the first change and kept through them all, while `fresh` is opened after each
    // change and so can hold nothing from earlier.
    auto kept = SMC::open(FileSystemRoot(root()));
    ASSERT_NE(kept, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        auto fresh = SMC::open(FileSystemRoot(root()));
        ASSERT_NE(fresh, nullptr);
        for (bool all : {false, true}) {
            auto reading = readSensors(*kept, nullptr, all, true);
            // Two missing readings would also compare equal, so the values are checked outright
            // once the loop is done.
            EXPECT_EQ(reading, readSensors(*fresh, nullptr, all, true)) << all;
        }
        EXPECT_EQ(kept->systemPower(), fresh->systemPower());
        EXPECT_EQ(kept->fans(), fresh->fans());
    }
    auto reading = readSensors(*kept, nullptr, false, true);
    ASSERT_TRUE(reading);
    std::vector<std::string> cpu;
    for (const auto& s : reading->sensors)
        if (s.group == SensorGroup::cpu) cpu.push_back(s.key + " " + s.label.value_or("") + " " + std::to_string(s.celsius));
    // 71 and 47 were written by the steps above; the other two come with the fixture. The new
    // sensor is Tp03 because Tp02 is the garbage reading's key, which stays out of the list.
    // std::to_string writes six decimals.
    EXPECT_EQ(cpu, (std::vector<std::string>{"Tp00 Package id 0 71.000000", "Tp01 Core 0 43.000000",
                                             "Tp03 Package id 1 47.000000", "Tp0A CPU Die 51.250000"}))
        << "the new chip's sensor joins its group";
}

TEST_F(HwmonMachine, BadValuesGiveNothingForTheirKey) {
    // Opened while the files are still good, so the keys are known and only their values fail
    // afterwards.
    auto smc = SMC::open(FileSystemRoot(root()));
    ASSERT_NE(smc, nullptr);
    machine.write("/sys/class/hwmon/hwmon0/temp1_input", "");
    machine.write("/sys/class/hwmon/hwmon5/fan1_input", "23");
    machine.write("/sys/class/hwmon/hwmon5/fan1_max", "\x01\x02garbage");
    machine.write("/sys/class/hwmon/hwmon5/power1_input", "-");
    auto reading = readSensors(*smc, nullptr, false, true);
    ASSERT_TRUE(reading);
    for (const auto& s : reading->sensors) EXPECT_NE(s.key, "Tp00");
    // A missing line end does no harm: "23" reads as 23. Only the maximum is lost to its garbage;
    // target and minimum, whose files are untouched, stay 2315 and 1200.
    EXPECT_EQ(reading->fans[0], (FanReading{0, 23, 2315.0, 1200.0, std::nullopt}));
    EXPECT_FALSE(smc->systemPower());
}

TEST_F(HwmonMachine, FanControlTakesAndGivesBackTheDriverFan) {
    const auto before = snapshot();
    std::vector<int> slept;
    auto control = FanControl::open(FileSystemRoot(root()), [&](std::chrono::milliseconds ms) { slept.push_back(int(ms.count())); });
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->ids(), std::vector<std::int64_t>{0}) << "only the fan whose driver takes rpm targets";
    // The values are the index, minimum, maximum, speed, target and whether the fan is manual.
    EXPECT_EQ(control->fan(0), (FanState{0, 1200, 5800, 2315, 2315, false}));

    // 9000 is above the fan's maximum, so it is cut to 5800 and the call still succeeds.
    EXPECT_TRUE(control->setManual(0, 9000));
    // Taking the notes also clears them; otherwise this one would turn up again in the check after
    // setAutomatic.
    EXPECT_EQ(control->takeNotes(), std::vector<std::string>{"fan 0: mode \u2190 manual (ok), target \u2190 5800 (ok)"});
    EXPECT_EQ(hwmon("hwmon5/fan1_target"), "5800");
    EXPECT_EQ(control->mode(0), 1);

    // The controller moved the setpoint itself: the fan no longer reads manual.
    machine.write("/sys/class/hwmon/hwmon5/fan1_target", "2000\n");
    // Only the target file has changed, so the mode is told from it: manual means that it still
    // holds what setManual wrote, and 2000 in place of 5800 reads as automatic.
    EXPECT_EQ(control->mode(0), 0);
    machine.write("/sys/class/hwmon/hwmon5/fan1_target", "5800\n");

    EXPECT_TRUE(control->setAutomatic(0));
    EXPECT_TRUE(control->takeNotes().empty());
    EXPECT_EQ(hwmon("hwmon5/fan1_target"), "0") << "0 hands the fan back to the driver";
    EXPECT_EQ(control->mode(0), 0);
    EXPECT_TRUE(slept.empty());

    // Nothing but the fan's target file was written.
    auto after = snapshot();
    for (auto& [path, content] : after)
        if (path != "sys/class/hwmon/hwmon5/fan1_target") {
            // at() throws for a path that was not there before, so a new file ends the test here;
            // a missing one shows in the count below.
            EXPECT_EQ(content, before.at(path)) << path;
        }
    EXPECT_EQ(after.size(), before.size()) << "no file is created";
}

TEST_F(HwmonMachine, FailedWriteLeavesTheFanAsItWas) {
    // The target reads through a link, and a write never follows one.
    machine.write("/sys/class/hwmon/hwmon5/fan1_setpoint", "2315\n");
    fs::remove(machine.path() / "sys/class/hwmon/hwmon5/fan1_target");
    // The link's text is resolved from its own directory, so reading the target gives the
    // setpoint's 2315.
    fs::create_symlink("fan1_setpoint", machine.path() / "sys/class/hwmon/hwmon5/fan1_target");
    auto control = FanControl::open(FileSystemRoot(root()), [](std::chrono::milliseconds) {});
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->setManual(0, 3000));
    char refused[32];
    // With Linux's usual ELOOP of 40 this gives "(SMC 0xffffffd8)", as -40 is shown as an unsigned
    // 32-bit number.
    std::snprintf(refused, sizeof refused, "(SMC 0x%x)", static_cast<unsigned>(-ELOOP));
    // Manual mode writes nothing of its own for this fan, hence its ok. The target's write is
    // refused, and so is the return to automatic, which is a write of 0 to the same file.
    EXPECT_EQ(control->takeNotes(),
              (std::vector<std::string>{"fan 0: mode \u2190 manual (ok), target \u2190 3000 " + std::string(refused),
                                        "fan 0: mode \u2190 automatic " + std::string(refused) + ", target not taken"}))
        << "the driver's refusal comes back as its negated errno";
    EXPECT_EQ(hwmon("hwmon5/fan1_setpoint"), "2315\n");
    EXPECT_EQ(control->mode(0), 0);
    EXPECT_EQ(control->fan(0)->target, 2315);
}

TEST_F(HwmonMachine, ReadOnlyTargetMeansNoFanControl) {
    // Fan 0 is the one fan here that can be set, so once its target is read-only no fan is left to
    // control and open gives null.
    chmod("hwmon5/fan1_target", 0444);
    EXPECT_EQ(FanControl::open(FileSystemRoot(root())), nullptr);
    auto smc = SMC::open(FileSystemRoot(root()));
    ASSERT_NE(smc, nullptr) << "the fans are still shown";
    EXPECT_EQ(smc->fanCount(), 3);
}

TEST_F(HwmonMachine, FanReportListsThePresentedFanKeys) {
    auto report = FanReport::make(FileSystemRoot(root()));
    EXPECT_NE(report.find("\n27 keys; the fans' (F\u2026), and the keys fan control is known to touch:\n"),
              std::string::npos)
        << report;
    // The bytes are a little-endian float: 0x4510b000 is 1.13037109375 times 2 to the 11th, which
    // is 2315.
    EXPECT_NE(report.find("\nF0Tg  flt   size 4  attributes 0xc0  [00 b0 10 45]  2315.0\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\nFNum  ui8   size 1  attributes 0x80  [03]  3"), std::string::npos) << report;
    EXPECT_EQ(report.find("Tp00"), std::string::npos);
}

TEST_F(HwmonMachine, SamplerFillsTheSensorsPart) {
    SystemSampler sampler{FileSystemRoot(machine.path())};
    EXPECT_TRUE(sampler.hasSMC());
    EXPECT_EQ(sampler.facts().fans, 3);
    auto reading = sampler.read(SampleParts::sensors);
    ASSERT_TRUE(reading.sensors);
    EXPECT_EQ(reading.sensors->fans.size(), 3u);
    EXPECT_EQ(reading.sensors->thermalPressure, ThermalPressure::moderate) << "a zone above its passive trip";
    EXPECT_FALSE(sampler.read(SampleParts::cpu).sensors);
}


TEST(SmcMachine, WithoutChipsTheSensorsPartStaysAbsent) {
    TempDir empty;
    EXPECT_EQ(SMC::open(FileSystemRoot(empty.path())), nullptr);
    EXPECT_EQ(FanControl::open(FileSystemRoot(empty.path())), nullptr);
    {
        SystemSampler sampler{FileSystemRoot(empty.path())};
        EXPECT_FALSE(sampler.hasSMC());
        EXPECT_EQ(sampler.facts().fans, 0);
        EXPECT_FALSE(sampler.read(SampleParts::sensors).sensors);
    }
}

namespace {

// The applesmc machine: its driver files served by the emulator, the rest of
// the machine (model, system version) from the fixture.
class AppleSmcMachine : public ::testing::Test {
protected:
    void SetUp() override {
        driver = std::make_shared<AppleSmcEmulator>(FileSystemRoot(fixturePath("applesmc/machine")),
                                                    fixturePath("applesmc/keys.txt"));
        // The factory is shared by the whole process, so it has to be set before a test opens
        // anything. The lambda holds its own shared pointer, which keeps the emulator alive for as
        // long as the factory is set.
        shim::setSmcBackendFactory([d = driver] { return shim::openMachineSmc(d); });
    }
    FileSystemRoot root() const { return FileSystemRoot(fixturePath("applesmc/machine")); }
    void TearDown() override {
        // Without this, later tests in the process would be given this emulator in place of their
        // own machine.
        shim::setSmcBackendFactory({});
    }

    // The driver files written, in order, leaving out key selection.
    std::vector<std::pair<std::string, std::string>> fanWrites() const {
        std::vector<std::pair<std::string, std::string>> out;
        // The driver has a key chosen by writing its index to key_at_index, so plain reads leave
        // writes too. Were they kept, the check that the report only reads would fail.
        for (const auto& w : driver->writes)
            if (w.first.find("key_at_index") == std::string::npos) out.push_back(w);
        return out;
    }

    std::shared_ptr<AppleSmcEmulator> driver;
};

} // namespace

TEST_F(AppleSmcMachine, FanReportOfTheRealKeys) {
    EXPECT_EQ(FanReport::make(root()), readFile(fixturePath("applesmc/fan-report.txt")));
    EXPECT_TRUE(fanWrites().empty()) << "the report only reads";
}

TEST_F(AppleSmcMachine, RealKeysDecodeAsTheirTypesSay) {
    auto smc = SMC::open(root());
    ASSERT_NE(smc, nullptr);
    // The notebook's temperatures are fixed-point ("sp78"): not kept.
    EXPECT_TRUE(smc->temperatures().empty());
    ASSERT_EQ(smc->fans().size(), 2u);
    EXPECT_EQ(smc->systemPower(), 18.5);
    auto reading = readSensors(*smc, nullptr, true, true);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->fans[1], (FanReading{1, 2400, 2400.0, 1200.0, 5400.0}));
}

TEST_F(AppleSmcMachine, FanControlThroughTheDriverFiles) {
    std::vector<int> slept;
    auto control = FanControl::open(root(), [&](std::chrono::milliseconds ms) { slept.push_back(int(ms.count())); });
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->ids(), (std::vector<std::int64_t>{0, 1}));

    EXPECT_TRUE(control->setManual(1, 3000));
    EXPECT_EQ(control->takeNotes(),
              std::vector<std::string>{"fan 1: mode \u2190 manual (ok), target \u2190 3000 (ok)"});
    EXPECT_EQ(control->fan(1), (FanState{1, 1200, 5400, 2400, 3000, true}));
    EXPECT_TRUE(control->setAutomatic(1));
    // Fans count from 0 here and from 1 in the driver, so fan 1 is fan2. The mode goes to manual
    // before the target is written, and handing back writes just the mode.
    EXPECT_EQ(fanWrites(), (std::vector<std::pair<std::string, std::string>>{
                               {"/sys/devices/platform/applesmc.768/fan2_manual", "1"},
                               {"/sys/devices/platform/applesmc.768/fan2_output", "3000"},
                               {"/sys/devices/platform/applesmc.768/fan2_manual", "0"}}));
    EXPECT_TRUE(slept.empty());

    // A driver that takes the write and leaves the fan as it was.
    driver->ignoresManual = true;
    // Both writes succeed, so only reading the mode back shows that the fan was not taken.
    EXPECT_FALSE(control->setManual(0, 2000));
    EXPECT_EQ(control->takeNotes(), (std::vector<std::string>{
                                        "fan 0: mode \u2190 manual (ok), target \u2190 2000 (ok)",
                                        "fan 0: mode still reads 0 after 500 ms"}));
    // Ten waits stand behind the 500 ms in the note; the function given to open only records them,
    // so the test does not spend that time.
    EXPECT_EQ(slept.size(), 10u);
}

TEST_F(AppleSmcMachine, UnprivilegedReadsTheDriverFanAndTemperatureFiles) {
    driver->privileged = false;
    auto smc = SMC::open(root());
    ASSERT_NE(smc, nullptr);
    std::vector<std::string> keys;
    for (const auto& k : smc->temperatures()) keys.push_back(fourCharText(k.key));
    // Named by the part the controller's own key names say they measure.
    EXPECT_EQ(keys, (std::vector<std::string>{"TB00", "Tg00", "Tp00"}));
    auto reading = readSensors(*smc, nullptr, false, true);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->sensors.size(), 3u);
    EXPECT_EQ(reading->sensors[0], (TemperatureSensor{"TB00", SensorGroup::battery, 30.5, {}}));
    EXPECT_EQ(reading->sensors[2], (TemperatureSensor{"Tp00", SensorGroup::cpu, 45, {}}));
    EXPECT_EQ(reading->fans[0], (FanReading{0, 2500, 2500.0, 1200.0, 5800.0}));

    // Fan control works through the same files.
    auto control = FanControl::open(root(), [](std::chrono::milliseconds) {});
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->setManual(0, 2600));
    EXPECT_TRUE(control->setAutomatic(0));
    // The same fan files as with privileges, reached through the hwmon class's device directory in
    // place of the platform path.
    EXPECT_EQ(fanWrites(), (std::vector<std::pair<std::string, std::string>>{
                               {"/sys/class/hwmon/hwmon0/device/fan1_manual", "1"},
                               {"/sys/class/hwmon/hwmon0/device/fan1_output", "2600"},
                               {"/sys/class/hwmon/hwmon0/device/fan1_manual", "0"}}));
}
