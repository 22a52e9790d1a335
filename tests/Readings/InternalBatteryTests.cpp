/*
 * Checks how a battery reading is built from two kinds of source: a JSON property tree given to
 * batteryFromProperties, and sysfs attribute files read by readBattery. The property tests start
 * from base() and edit one tree step by step, so later assertions depend on the earlier edits. The
 * sysfs tests start from a Laptop, whose constructor writes a discharging machine into a temporary
 * directory, and then rewrite or remove attributes before reading. The last test checks the
 * low-power decision on its own and then that a reading carries it.
 */
#include "Readings/Power/InternalBattery.h"
#include "Support/Json.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavrick;
using tavrick::test::TempDir;

namespace {

// ExternalConnected and IsCharging are left out on purpose: the first half of
// AdapterFieldsOnlyWithExternalPower relies on a missing ExternalConnected counting as no external
// power.
Json base() { return Json{{"BatteryInstalled", true}, {"CurrentCapacity", 50}, {"MaxCapacity", 100}}; }

// A missing reading is recorded as a failure along with the tree that caused it, and a default
// reading is returned, so the caller can go on comparing fields without touching an empty
// optional.
BatteryReading parsed(const Json& properties) {
    auto b = batteryFromProperties(properties, false);
    EXPECT_TRUE(b.has_value()) << properties.dump();
    return b.value_or(BatteryReading{});
}

} // namespace

TEST(BatteryProperties, ChargeFromCurrentAndMaximum) {
    Json p = base();
    p["CurrentCapacity"] = 85;
    // Without a maximum the current capacity is taken as a percentage, so 85 gives 0.85. A maximum
    // of zero, tried next, is a different case: it gives 0 instead of a division by zero.
    p.erase("MaxCapacity");
    EXPECT_DOUBLE_EQ(parsed(p).charge, 0.85);
    p["MaxCapacity"] = 0;
    EXPECT_DOUBLE_EQ(parsed(p).charge, 0.0);
    p["MaxCapacity"] = 80;
    p["CurrentCapacity"] = 100;
    EXPECT_DOUBLE_EQ(parsed(p).charge, 1.25); // not clamped
    p.erase("CurrentCapacity");
    EXPECT_DOUBLE_EQ(parsed(p).charge, 0.0);
}

TEST(BatteryProperties, CapacitiesFallBackToBatteryData) {
    Json p = base();
    // base() still has MaxCapacity 100 at the top level, yet 4500 is expected as the full
    // capacity, so MaxCapacity serves only as the scale for the charge here. Health is 4500 / 5000
    // = 0.9, and 2990 hundredths of a degree are 29.9.
    p["BatteryData"] = Json{{"FullChargeCapacity", 4500}, {"DesignCapacity", 5000}, {"CycleCount", 33},
                            {"Temperature", 2990}};
    auto b = parsed(p);
    EXPECT_EQ(b.maxCapacity, 4500);
    EXPECT_EQ(b.designCapacity, 5000);
    EXPECT_DOUBLE_EQ(b.health.value_or(0), 0.9);
    EXPECT_EQ(b.cycles, 33);
    EXPECT_DOUBLE_EQ(b.temperature.value_or(0), 29.9);

    // The top level wins over the fallback.
    p["AppleRawMaxCapacity"] = 5100;
    p["CycleCount"] = "12"; // not a number: the fallback is used
    b = parsed(p);
    EXPECT_EQ(b.maxCapacity, 5100);
    // Health may pass 1: 5100 / 5000 = 1.02 is kept as it is.
    EXPECT_DOUBLE_EQ(b.health.value_or(0), 1.02);
    EXPECT_EQ(b.cycles, 33);

    // A numeric zero does not fall back, unlike the string above: BatteryData still offers 5000,
    // but the design capacity is left out. Health goes with it, having no divisor.
    p["DesignCapacity"] = 0;
    b = parsed(p);
    EXPECT_FALSE(b.designCapacity);
    EXPECT_FALSE(b.health);
    EXPECT_EQ(b.maxCapacity, 5100);
}

TEST(BatteryProperties, TemperatureVoltageAndCurrent) {
    Json p = base();
    // The inputs are hundredths of a degree, millivolts and milliamperes. The current keeps its
    // sign, so the power is 12.0 V × -1.5 A = -18 W.
    p["Temperature"] = 3050;
    p["Voltage"] = 12000;
    p["Amperage"] = -1500;
    auto b = parsed(p);
    EXPECT_DOUBLE_EQ(b.temperature.value_or(0), 30.5);
    EXPECT_DOUBLE_EQ(b.voltage.value_or(0), 12.0);
    EXPECT_DOUBLE_EQ(b.amperage.value_or(0), -1.5);
    EXPECT_DOUBLE_EQ(b.watts.value_or(0), -18.0);

    // Zero counts as no reading for temperature and voltage. Power needs both of its factors and
    // disappears with the voltage, while the current stays.
    p["Temperature"] = 0;
    p["Voltage"] = 0;
    b = parsed(p);
    EXPECT_FALSE(b.temperature);
    EXPECT_FALSE(b.voltage);
    EXPECT_FALSE(b.watts);
    EXPECT_DOUBLE_EQ(b.amperage.value_or(0), -1.5);
}

TEST(BatteryProperties, TimeRemainingRules) {
    struct Case {
        Json minutes;
        bool external, charging;
        std::optional<std::int64_t> expected;
    };
    // 65535 and -1 stand for no estimate, and 65534 is still taken as minutes, which pins the
    // boundary. On external power the estimate counts only while charging: 95 is dropped in the
    // fifth case and kept in the sixth.
    const Case cases[] = {
        {65535, false, false, std::nullopt}, {-1, false, false, std::nullopt}, {65534, false, false, 65534},
        {95, false, false, 95},              {95, true, false, std::nullopt},  {95, true, true, 95},
    };
    for (const auto& c : cases) {
        Json p = base();
        p["TimeRemaining"] = c.minutes;
        p["ExternalConnected"] = c.external;
        p["IsCharging"] = c.charging;
        EXPECT_EQ(parsed(p).timeRemaining, c.expected) << c.minutes << " " << c.external << c.charging;
    }
}

TEST(BatteryProperties, AdapterFieldsOnlyWithExternalPower) {
    Json p = base();
    p["AdapterDetails"] = Json{{"Watts", 96}, {"Name", "96W USB-C"}};
    // The input power is in milliwatts: 40250 becomes 40.25 W below.
    p["PowerTelemetryData"] = Json{{"SystemPowerIn", 40250}};
    p["ChargerData"] = Json{{"NotChargingReason", 8}};
    auto b = parsed(p);
    // Each optional converts to whether it holds a value, so even a stored 0 would fail here.
    EXPECT_FALSE(b.adapterWatts || b.adapterName || b.adapterInputWatts || b.notChargingReason);

    p["ExternalConnected"] = true;
    b = parsed(p);
    EXPECT_DOUBLE_EQ(b.adapterWatts.value_or(0), 96.0);
    EXPECT_EQ(b.adapterName, "96W USB-C");
    EXPECT_DOUBLE_EQ(b.adapterInputWatts.value_or(0), 40.25);
    EXPECT_EQ(b.notChargingReason, 8);

    // Charging alone drops the not-charging reason, since ChargerData still says 8. The other
    // three fields go because of their values: zero watts, a name that is not a string and a
    // negative input power.
    p["IsCharging"] = true;
    p["AdapterDetails"]["Watts"] = 0;
    p["AdapterDetails"]["Name"] = 7;
    p["PowerTelemetryData"]["SystemPowerIn"] = -5;
    b = parsed(p);
    EXPECT_FALSE(b.adapterWatts);
    EXPECT_FALSE(b.adapterName);
    EXPECT_FALSE(b.adapterInputWatts);
    EXPECT_FALSE(b.notChargingReason);
}

TEST(BatteryProperties, NothingWithoutAnInstalledBattery) {
    Json p = base();
    p["Voltage"] = 12000;
    // Only the JSON boolean true counts as installed; 1 and "true" do not. The null entry marks
    // the case where the key is erased.
    for (Json installed : {Json(false), Json(1), Json("true"), Json()}) {
        if (installed.is_null())
            p.erase("BatteryInstalled");
        else
            p["BatteryInstalled"] = installed;
        EXPECT_FALSE(batteryFromProperties(p, false)) << installed.dump();
    }
    EXPECT_FALSE(batteryFromProperties(Json::object(), false));
    // The installed flag alone is enough for a reading: the charge is then 0, and the second
    // argument becomes lowPowerMode.
    auto b = batteryFromProperties(Json{{"BatteryInstalled", true}}, true);
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->charge, 0);
    EXPECT_TRUE(b->lowPowerMode);
}

// ---- from sysfs -----------------------------------------------------------------

namespace {

// A laptop: BAT0 (charge in µAh), an adapter and a peripheral's battery.
struct Laptop {
    TempDir dir;
    // Members are initialised in the order they are declared, so dir has to stay above root, which
    // takes its path.
    FileSystemRoot root{dir.path()};

    Laptop() {
        battery("type", "Battery");
        battery("present", "1");
        battery("status", "Discharging");
        battery("capacity", "76");
        // 3420000 of 4500000 is 76 %, the same as the capacity attribute, so tests can take away
        // either source and still expect 0.76.
        battery("charge_now", "3420000");
        battery("charge_full", "4500000");
        battery("charge_full_design", "5000000");
        battery("cycle_count", "212");
        battery("voltage_now", "11870000");
        battery("current_now", "1290000");
        // Tenths of a degree, unlike the hundredths in the property tree: 305 is 30.5.
        battery("temp", "305");
        adapter("type", "Mains");
        adapter("online", "0");
        dir.write("/sys/class/power_supply/hid-e3:2a-battery/type", "Battery\n");
        dir.write("/sys/class/power_supply/hid-e3:2a-battery/scope", "Device\n");
        // 40 % differs from BAT0's 76 %, so a reading taken from the wrong battery would show.
        dir.write("/sys/class/power_supply/hid-e3:2a-battery/capacity", "40\n");
    }
    // Writing an attribute again replaces the constructor's value. An empty value leaves a file
    // holding just a newline, which is not the same case as a removed file.
    void battery(const std::string& attribute, const std::string& value) const {
        dir.write("/sys/class/power_supply/BAT0/" + attribute, value + "\n");
    }
    void adapter(const std::string& attribute, const std::string& value) const {
        dir.write("/sys/class/power_supply/AC/" + attribute, value + "\n");
    }
    void remove(const std::string& attribute) const {
        // The path has no leading slash because joining an absolute path with / would discard the
        // temporary directory and name the real /sys.
        std::filesystem::remove(dir.path() / "sys/class/power_supply/BAT0" / attribute);
    }
    BatteryReading read() const {
        auto b = readBattery(root);
        EXPECT_TRUE(b.has_value());
        return b.value_or(BatteryReading{});
    }
};

} // namespace

TEST(InternalBattery, DischargingLaptop) {
    Laptop laptop;
    auto b = laptop.read();
    EXPECT_DOUBLE_EQ(b.charge, 0.76);
    EXPECT_EQ(b.maxCapacity, 4500);
    EXPECT_EQ(b.designCapacity, 5000);
    EXPECT_DOUBLE_EQ(b.health.value_or(0), 0.9);
    EXPECT_EQ(b.cycles, 212);
    EXPECT_DOUBLE_EQ(b.temperature.value_or(0), 30.5);
    EXPECT_FALSE(b.isCharging);
    EXPECT_FALSE(b.isFullyCharged);
    EXPECT_FALSE(b.externalPower);
    EXPECT_DOUBLE_EQ(b.voltage.value_or(0), 11.87);
    EXPECT_DOUBLE_EQ(b.amperage.value_or(0), -1.29); // the status gives the sign
    EXPECT_NEAR(b.watts.value_or(0), -15.3123, 1e-9);
    // 3.42 Ah left at 1.29 A: 159 minutes.
    EXPECT_EQ(b.timeRemaining, 159);
    EXPECT_FALSE(b.adapterWatts || b.adapterName || b.adapterInputWatts);
    EXPECT_FALSE(b.lowPowerMode);
}

TEST(InternalBattery, ChargingOnUSBCAdapterInLowPowerMode) {
    Laptop laptop;
    laptop.battery("status", "Charging");
    laptop.battery("current_now", "-2000000"); // a driver that reports the sign the other way
    // The driver gives seconds, so 3600 is 60 minutes. The counters would give 1.08 Ah at 2 A,
    // about 32 minutes, so the expected 60 shows that the driver's own time wins.
    laptop.battery("time_to_full_now", "3600");
    laptop.adapter("online", "1");
    // The rating is the product of the two maxima, 20 V × 3.25 A = 65 W. The power drawn comes
    // from the present values below, 20 V × 2.1 A = 42 W.
    laptop.adapter("voltage_max", "20000000");
    laptop.adapter("current_max", "3250000");
    laptop.adapter("model_name", "65W USB-C Power Adapter");
    laptop.adapter("voltage_now", "20000000");
    laptop.adapter("current_now", "2100000");
    laptop.dir.write("/sys/firmware/acpi/platform_profile", "low-power\n");
    auto b = laptop.read();
    EXPECT_TRUE(b.isCharging);
    EXPECT_TRUE(b.externalPower);
    EXPECT_DOUBLE_EQ(b.amperage.value_or(0), 2.0);
    EXPECT_GT(b.watts.value_or(0), 0);
    EXPECT_EQ(b.timeRemaining, 60);
    EXPECT_DOUBLE_EQ(b.adapterWatts.value_or(0), 65.0);
    EXPECT_EQ(b.adapterName, "65W USB-C Power Adapter");
    EXPECT_DOUBLE_EQ(b.adapterInputWatts.value_or(0), 42.0);
    EXPECT_FALSE(b.notChargingReason);
    EXPECT_TRUE(b.lowPowerMode);
    EXPECT_FALSE(b.dischargingOnAdapter());
}

TEST(InternalBattery, HeldFullOnAdapterHasNoTimeRemaining) {
    Laptop laptop;
    laptop.battery("status", "Not charging");
    // The driver offers two hours, but on an adapter and not charging the time is dropped, the
    // same rule as in TimeRemainingRules.
    laptop.battery("time_to_empty_now", "7200");
    laptop.adapter("online", "1");
    auto b = laptop.read();
    EXPECT_TRUE(b.externalPower);
    EXPECT_FALSE(b.isCharging);
    EXPECT_FALSE(b.timeRemaining);
}

TEST(InternalBattery, EnergyReportingBatteryIsConvertedAtNominalVoltage) {
    Laptop laptop;
    // capacity goes as well, so the charge has to come from the energy counters: 40 / 50 = 0.8.
    for (const char* a : {"charge_now", "charge_full", "charge_full_design", "current_now", "capacity"})
        laptop.remove(a);
    laptop.battery("energy_now", "40000000");      // 40 Wh
    laptop.battery("energy_full", "50000000");     // 50 Wh
    laptop.battery("energy_full_design", "57000000");
    // Capacities are converted with this voltage and not with the present 11.87 V: 57 Wh / 11.4 V
    // is 5000 mAh, where 11.87 V would give about 4802.
    laptop.battery("voltage_min_design", "11400000");
    laptop.battery("power_now", "10000000");       // 10 W
    auto b = laptop.read();
    EXPECT_DOUBLE_EQ(b.charge, 0.8);
    EXPECT_EQ(b.maxCapacity, 4386); // 50 Wh / 11.4 V
    EXPECT_EQ(b.designCapacity, 5000);
    EXPECT_EQ(b.timeRemaining, 240);
    // The current, unlike the capacities, is worked out with the present voltage, about -0.84 A,
    // so that voltage times current comes back to the reported 10 W.
    EXPECT_NEAR(b.amperage.value_or(0), -10.0 / 11.87, 0.001);
    EXPECT_NEAR(b.watts.value_or(0), -10.0, 0.01);
}

TEST(InternalBattery, MissingEmptyOrOutOfRangeAttributesLeaveTheirFieldsOut) {
    Laptop laptop;
    laptop.battery("temp", "");
    laptop.battery("voltage_now", "-5");
    laptop.battery("cycle_count", "abc");
    laptop.battery("capacity", "250"); // outside 0…100: the charge counters decide
    laptop.remove("charge_full_design");
    auto b = laptop.read();
    EXPECT_FALSE(b.temperature);
    EXPECT_FALSE(b.voltage);
    EXPECT_FALSE(b.watts);
    EXPECT_FALSE(b.cycles);
    EXPECT_FALSE(b.designCapacity);
    EXPECT_FALSE(b.health);
    EXPECT_DOUBLE_EQ(b.charge, 0.76);
    EXPECT_DOUBLE_EQ(b.amperage.value_or(0), -1.29);
}

TEST(InternalBattery, NoBatteryWhenAbsentOrTheBayIsEmpty) {
    TempDir empty;
    EXPECT_FALSE(readBattery(FileSystemRoot(empty.path())));

    Laptop laptop;
    laptop.battery("present", "0");
    EXPECT_FALSE(readBattery(laptop.root));
    // A peripheral's battery is never the machine's battery.
    laptop.remove("type");
    // BAT0 now has no type and still says it is not present, so the peripheral is the only
    // candidate left, and its Device scope rules it out.
    EXPECT_FALSE(readBattery(laptop.root));
}

TEST(InternalBattery, WithoutAdapterSuppliesTheStatusTellsOfExternalPower) {
    Laptop laptop;
    std::filesystem::remove_all(laptop.dir.path() / "sys/class/power_supply/AC");
    EXPECT_FALSE(laptop.read().externalPower);
    // With no adapter to ask, Discharging meant no external power above, and Full means there is
    // some.
    laptop.battery("status", "Full");
    auto b = laptop.read();
    EXPECT_TRUE(b.externalPower);
    EXPECT_TRUE(b.isFullyCharged);
}

TEST(InternalBattery, CheckedInLaptopTree) {
    auto b = readBattery(FileSystemRoot(test::fixturePath("laptop")));
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->charge, 0.76);
    EXPECT_EQ(b->maxCapacity, 4500);
    EXPECT_FALSE(b->externalPower);
}

// The low-power mode: the desktop's own profile where its service runs,
// else the firmware's profile when it is the firmware's power-saving choice
// (the first it offers of "low-power", "quiet" and "cool").
TEST(InternalBattery, LowPowerModeFromTheDesktopsProfileElseTheFirmwares) {
    struct Case {
        const char* name;
        const char* profile;
        const char* choices;
        // No value means that no desktop profile is known, and the firmware's files decide. A null
        // profile or choices above leaves that file unwritten.
        std::optional<std::string> desktop;
        bool low;
    };
    const Case cases[] = {
        {"firmware low-power", "low-power", "low-power balanced performance", std::nullopt, true},
        {"firmware balanced", "balanced", "low-power balanced performance", std::nullopt, false},
        {"quiet, the firmware's lowest", "quiet", "quiet balanced performance", std::nullopt, true},
        {"quiet beside low-power: a choice of noise", "quiet", "low-power quiet balanced performance", std::nullopt,
         false},
        {"cool, the firmware's lowest", "cool", "cool balanced performance", std::nullopt, true},
        {"cool beside quiet", "cool", "cool quiet balanced performance", std::nullopt, false},
        {"quiet, choices unknown", "quiet", nullptr, std::nullopt, false},
        {"no firmware profile", nullptr, nullptr, std::nullopt, false},
        {"the desktop's power saver, no firmware profile", nullptr, nullptr, "power-saver", true},
        {"the desktop's power saver over a balanced firmware", "balanced", "low-power balanced", "power-saver", true},
        {"the desktop's balanced over the firmware's low-power", "low-power", "low-power balanced", "balanced", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that no profile file stays behind from the one
        // before.
        TempDir dir;
        if (c.profile) dir.write("/sys/firmware/acpi/platform_profile", std::string(c.profile) + "\n");
        if (c.choices) dir.write("/sys/firmware/acpi/platform_profile_choices", std::string(c.choices) + "\n");
        EXPECT_EQ(lowPowerModeEnabled(FileSystemRoot(dir.path()), c.desktop), c.low);
    }
    // The battery's reading carries it.
    const FileSystemRoot laptop(test::fixturePath("laptop"));
    EXPECT_FALSE(readBattery(laptop)->lowPowerMode);
    // The tree is the same as in the line above, so the flag can only come from the argument.
    EXPECT_TRUE(readBattery(laptop, "power-saver")->lowPowerMode);
}
