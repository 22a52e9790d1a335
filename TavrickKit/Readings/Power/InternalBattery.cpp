#include "Readings/Power/InternalBattery.h"
#include "Support/Json.h"

#include "Support/Text.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrick {

// ---- reading the properties --------------------------------------------------

namespace {

// A number as the driver's property list holds it, read as a signed 64-bit
// integer; anything else (text, boolean, dictionary) is absent.
std::optional<std::int64_t> numberValue(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::int64_t> number(const Json& dictionary, const char* key) {
    if (!dictionary.is_object()) return std::nullopt;
    auto it = dictionary.find(key);
    return it == dictionary.end() ? std::nullopt : numberValue(&*it);
}

bool boolean(const Json& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->is_boolean() && it->get<bool>();
}

const Json* nested(const Json& dictionary, const char* outer, const char* inner) {
    auto it = dictionary.find(outer);
    if (it == dictionary.end() || !it->is_object()) return nullptr;
    auto value = it->find(inner);
    return value == it->end() ? nullptr : &*value;
}

} // namespace

std::optional<BatteryReading> batteryFromProperties(const Json& properties, bool lowPowerMode) {
    if (!properties.is_object() || properties.empty()) return std::nullopt;
    auto installed = properties.find("BatteryInstalled");
    if (installed == properties.end() || !installed->is_boolean() || !installed->get<bool>()) return std::nullopt;

    static const Json none = Json::object();
    auto dataIt = properties.find("BatteryData");
    const Json& data = (dataIt != properties.end() && dataIt->is_object()) ? *dataIt : none;
    auto withFallback = [&](const char* key, const char* fallbackKey) {
        if (auto value = number(properties, key)) return value;
        return number(data, fallbackKey);
    };
    auto atLeastOne = [](std::optional<std::int64_t> value) {
        return value && *value >= 1 ? value : std::nullopt;
    };

    BatteryReading b;
    const std::int64_t max = number(properties, "MaxCapacity").value_or(100);
    const std::int64_t current = number(properties, "CurrentCapacity").value_or(0);
    b.charge = max >= 1 ? static_cast<double>(current) / static_cast<double>(max) : 0;

    b.cycles = withFallback("CycleCount", "CycleCount");
    b.designCapacity = atLeastOne(withFallback("DesignCapacity", "DesignCapacity"));
    b.maxCapacity = atLeastOne(withFallback("AppleRawMaxCapacity", "FullChargeCapacity"));
    if (b.maxCapacity && b.designCapacity)
        b.health = static_cast<double>(*b.maxCapacity) / static_cast<double>(*b.designCapacity);
    if (auto temperature = atLeastOne(withFallback("Temperature", "Temperature")))
        b.temperature = static_cast<double>(*temperature) / 100.0;

    b.isCharging = boolean(properties, "IsCharging");
    b.isFullyCharged = boolean(properties, "FullyCharged");
    b.externalPower = boolean(properties, "ExternalConnected");

    // 65535 and every negative value mean "not known yet"; on an adapter that
    // holds the battery without charging there is nothing to count down.
    if (auto minutes = number(properties, "TimeRemaining"))
        if (static_cast<std::uint64_t>(*minutes) <= 65534 && !(b.externalPower && !b.isCharging))
            b.timeRemaining = minutes;

    if (auto millivolts = atLeastOne(number(properties, "Voltage")))
        b.voltage = static_cast<double>(*millivolts) / 1000.0;
    if (auto milliamperes = number(properties, "Amperage")) b.amperage = static_cast<double>(*milliamperes) / 1000.0;
    if (b.voltage && b.amperage) b.watts = *b.voltage * *b.amperage;

    if (b.externalPower) {
        if (const Json* watts = nested(properties, "AdapterDetails", "Watts"); watts && watts->is_number()) {
            double value = watts->get<double>();
            if (std::isfinite(value) && value > 0) b.adapterWatts = value;
        }
        if (const Json* name = nested(properties, "AdapterDetails", "Name"); name && name->is_string())
            b.adapterName = name->get<std::string>();
        if (auto milliwatts = numberValue(nested(properties, "PowerTelemetryData", "SystemPowerIn"));
            milliwatts && *milliwatts >= 0)
            b.adapterInputWatts = static_cast<double>(*milliwatts) / 1000.0;
        if (!b.isCharging) b.notChargingReason = numberValue(nested(properties, "ChargerData", "NotChargingReason"));
    }
    b.lowPowerMode = lowPowerMode;
    return b;
}

// ---- the properties from sysfs ---------------------------------------------------

namespace {

constexpr const char* powerSupplies = "/sys/class/power_supply";

// One power supply's attributes.
class Supply {
public:
    Supply(const FileSystemRoot& root, std::string name)
        : root_(root), name_(std::move(name)), folder_(std::string(powerSupplies) + "/" + name_) {}

    const std::string& name() const { return name_; }

    std::optional<std::string> text(const char* attribute) const {
        auto line = root_.readLine(folder_ + "/" + attribute);
        if (!line || line->empty()) return std::nullopt;
        return utf8Repaired(*line);
    }
    // The attribute as an integer when it lies within [low, high].
    std::optional<std::int64_t> integer(const char* attribute, std::int64_t low = INT64_MIN,
                                        std::int64_t high = INT64_MAX) const {
        auto value = root_.readInt(folder_ + "/" + attribute);
        if (!value || *value < low || *value > high) return std::nullopt;
        return value;
    }
    // Battery quantities are never negative.
    std::optional<std::int64_t> quantity(const char* attribute) const { return integer(attribute, 0); }
    std::optional<std::int64_t> positive(const char* attribute) const { return integer(attribute, 1); }

    std::string type() const { return text("type").value_or(""); }
    // "System" (or nothing) for the machine's own supplies, "Device" for the
    // batteries of connected peripherals.
    bool isDevice() const { return text("scope").value_or("") == "Device"; }

private:
    const FileSystemRoot& root_;
    std::string name_;
    std::string folder_;
};

std::optional<std::int64_t> rounded(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value));
}

// Adapters are every system supply that is not a battery (mains, USB, USB-C
// and wireless chargers). A UPS is a battery of its own, not an adapter.
bool isAdapter(const Supply& supply) {
    if (supply.isDevice()) return false;
    std::string type = supply.type();
    return !type.empty() && type != "Battery" && type != "UPS";
}

} // namespace

std::optional<Json> batteryProperties(const FileSystemRoot& root) {
    std::vector<Supply> supplies;
    for (auto& name : root.list(powerSupplies)) supplies.emplace_back(root, name);

    const Supply* battery = nullptr;
    for (const auto& supply : supplies) {
        if (supply.isDevice() || supply.type() != "Battery") continue;
        // An empty battery bay says "present 0"; a driver without the
        // attribute only lists batteries that are there.
        if (supply.integer("present").value_or(1) == 0) continue;
        battery = &supply;
        break;
    }
    if (!battery) return std::nullopt;
    const Supply& bat = *battery;

    Json p = Json::object();
    p["BatteryInstalled"] = true;

    const std::string status = bat.text("status").value_or("");
    const bool charging = status == "Charging";
    const bool discharging = status == "Discharging";

    const auto chargeNow = bat.quantity("charge_now");
    const auto chargeFull = bat.positive("charge_full");
    const auto chargeDesign = bat.positive("charge_full_design");
    const auto energyNow = bat.quantity("energy_now");
    const auto energyFull = bat.positive("energy_full");
    const auto energyDesign = bat.positive("energy_full_design");
    const auto voltageNow = bat.positive("voltage_now");
    // Energy (µWh) becomes charge (mAh) at the battery's nominal voltage.
    std::optional<std::int64_t> nominal = bat.positive("voltage_min_design");
    if (!nominal) nominal = bat.positive("voltage_max_design");
    if (!nominal) nominal = voltageNow;
    auto milliampHours = [&](std::optional<std::int64_t> charge,
                             std::optional<std::int64_t> energy) -> std::optional<std::int64_t> {
        if (charge) return rounded(static_cast<double>(*charge) / 1000.0);
        if (energy && nominal) return rounded(static_cast<double>(*energy) * 1000.0 / static_cast<double>(*nominal));
        return std::nullopt;
    };

    // The state of charge: the driver's percentage; else the charge or energy
    // against its full value (the units cancel).
    if (auto percent = bat.integer("capacity", 0, 100)) {
        p["CurrentCapacity"] = *percent;
        p["MaxCapacity"] = 100;
    } else if (chargeNow && chargeFull) {
        p["CurrentCapacity"] = *chargeNow;
        p["MaxCapacity"] = *chargeFull;
    } else if (energyNow && energyFull) {
        p["CurrentCapacity"] = *energyNow;
        p["MaxCapacity"] = *energyFull;
    }

    if (auto full = milliampHours(chargeFull, energyFull)) p["AppleRawMaxCapacity"] = *full;
    if (auto design = milliampHours(chargeDesign, energyDesign)) p["DesignCapacity"] = *design;
    if (auto cycles = bat.quantity("cycle_count")) p["CycleCount"] = *cycles;
    // Tenths of a degree; outside -100 °C … 200 °C the sensor is not read right.
    if (auto tenths = bat.integer("temp", -1000, 2000)) p["Temperature"] = *tenths * 10;

    p["IsCharging"] = charging;
    p["FullyCharged"] = status == "Full";

    // The adapter: the first online system supply that is not a battery.
    // Without any adapter supply, the battery's own state tells whether
    // power comes from outside.
    const Supply* adapter = nullptr;
    bool anyAdapter = false;
    for (const auto& supply : supplies) {
        if (!isAdapter(supply)) continue;
        anyAdapter = true;
        if (supply.integer("online").value_or(0) >= 1) {
            adapter = &supply;
            break;
        }
    }
    const bool external =
        anyAdapter ? adapter != nullptr : (charging || status == "Full" || status == "Not charging");
    p["ExternalConnected"] = external;

    if (voltageNow) p["Voltage"] = *voltageNow / 1000;

    // The current in mA with the battery's sign: negative while it
    // discharges. Drivers differ in the sign they report, so the status
    // decides; drivers that report power rather than current get it from the
    // power and the voltage.
    std::optional<double> milliamperes;
    if (auto microamperes = bat.integer("current_now"))
        milliamperes = static_cast<double>(*microamperes) / 1000.0;
    else if (auto microwatts = bat.integer("power_now"); microwatts && voltageNow)
        milliamperes = static_cast<double>(*microwatts) * 1000.0 / static_cast<double>(*voltageNow);
    if (milliamperes) {
        if (discharging) *milliamperes = -std::fabs(*milliamperes);
        if (charging) *milliamperes = std::fabs(*milliamperes);
        if (auto mA = rounded(*milliamperes)) p["Amperage"] = *mA;
    }

    // Minutes left: the driver's own figure, else the charge (or energy) left
    // to go at the present rate.
    std::optional<double> minutes;
    if (discharging) {
        if (auto seconds = bat.quantity("time_to_empty_now"))
            minutes = static_cast<double>(*seconds) / 60.0;
        else if (auto microwatts = bat.positive("power_now"); microwatts && energyNow)
            minutes = static_cast<double>(*energyNow) / static_cast<double>(*microwatts) * 60.0;
        else if (auto microamperes = bat.integer("current_now"); microamperes && *microamperes != 0 && chargeNow)
            minutes = static_cast<double>(*chargeNow) / std::fabs(static_cast<double>(*microamperes)) * 60.0;
    } else if (charging) {
        if (auto seconds = bat.quantity("time_to_full_now"))
            minutes = static_cast<double>(*seconds) / 60.0;
        else if (auto microwatts = bat.positive("power_now"); microwatts && energyNow && energyFull)
            minutes = static_cast<double>(std::max<std::int64_t>(0, *energyFull - *energyNow)) /
                      static_cast<double>(*microwatts) * 60.0;
        else if (auto microamperes = bat.integer("current_now");
                 microamperes && *microamperes != 0 && chargeNow && chargeFull)
            minutes = static_cast<double>(std::max<std::int64_t>(0, *chargeFull - *chargeNow)) /
                      std::fabs(static_cast<double>(*microamperes)) * 60.0;
    }
    if (minutes && *minutes < 65535)
        if (auto whole = rounded(*minutes)) p["TimeRemaining"] = *whole;

    if (adapter) {
        Json details = Json::object();
        // The adapter's rating from its negotiated maximum voltage and current.
        auto maxVoltage = adapter->positive("voltage_max");
        auto maxCurrent = adapter->positive("current_max");
        if (maxVoltage && maxCurrent)
            details["Watts"] = static_cast<double>(*maxVoltage) / 1e6 * static_cast<double>(*maxCurrent) / 1e6;
        if (auto model = adapter->text("model_name")) details["Name"] = *model;
        if (!details.empty()) p["AdapterDetails"] = details;

        std::optional<std::int64_t> milliwatts;
        if (auto microwatts = adapter->quantity("power_now"))
            milliwatts = *microwatts / 1000;
        else if (auto v = adapter->quantity("voltage_now"), a = adapter->quantity("current_now"); v && a)
            milliwatts = rounded(static_cast<double>(*v) * static_cast<double>(*a) / 1e9);
        if (milliwatts) p["PowerTelemetryData"] = Json{{"SystemPowerIn", *milliwatts}};
    }
    return p;
}

bool lowPowerModeEnabled(const FileSystemRoot& root, const std::optional<std::string>& desktopProfile) {
    if (desktopProfile) return *desktopProfile == "power-saver";
    const auto profile = root.readLine("/sys/firmware/acpi/platform_profile");
    if (!profile || profile->empty()) return false;
    if (*profile == "low-power") return true;
    if (*profile != "quiet" && *profile != "cool") return false;
    // The firmware's power-saving choice is the first it offers of these.
    const auto choices = root.readLine("/sys/firmware/acpi/platform_profile_choices");
    if (!choices) return false;
    for (const char* saving : {"low-power", "quiet", "cool"})
        for (auto choice : splitWhitespace(*choices))
            if (choice == saving) return *profile == saving;
    return false;
}

std::optional<BatteryReading> readBattery(const FileSystemRoot& root,
                                          const std::optional<std::string>& desktopProfile) {
    auto properties = batteryProperties(root);
    if (!properties) return std::nullopt;
    return batteryFromProperties(*properties, lowPowerModeEnabled(root, desktopProfile));
}

} // namespace tavrick
