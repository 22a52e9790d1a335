/*
 * Exercises the UPower and kernel battery readers on made-up data: FakeUPower answers on a private
 * message bus, and deviceBatteries writes a small /sys/class/power_supply tree into a temporary
 * directory. One fixed device list from laptopDevices is either served over D-Bus and read back,
 * or handed straight to the static conversion to descriptions. The UPowerReader tests check the
 * raw round trip and the conversion; the AccessoryReader tests check that both sources merge
 * without listing a device twice. The fake gives sd-bus pointers to itself and its devices, so the
 * devices are filled in before serve and the fake is declared before the bus, which is then
 * destroyed first.
 */
#include "Readings/Power/AccessoryReader.h"
#include "Support/Json.h"
#include "Readings/Power/UPowerReader.h"

#include "PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <cmath>
#include <list>
#include <mutex>

namespace tavrick {
namespace {

using Category = AccessoryBattery::Category;

// A fake UPower: the manager lists the devices' object paths, each device
// answers its properties (BatteryLevel only when it has one, as older UPower
// versions lack it) and a few the readers do not use.
struct FakeUPower {
    // A list because its elements never move: serve registers the address of each one as the user
    // data of its D-Bus object, and a vector that grew would leave those pointers dangling.
    std::list<UPowerDevice> devices;
    // Guards callers, which enumerate appends to while serving and askedBy copies out. The devices
    // are read without it, so they must not change while they are being served.
    std::mutex mutex;
    std::vector<std::string> callers;

    // Registers the manager object and one object per device, and fails if sd-bus refuses any of
    // them. It reads the current list each time it is called, so a test can serve the same devices
    // again after the bus has been restarted.
    bool serve(test::PrivateBus& bus) {
        return bus.serve("org.freedesktop.UPower", [this](sd_bus* service) {
            // Static because sd-bus keeps the pointer to a vtable instead of copying the table, so
            // the table must still exist when calls arrive after this lambda has returned.
            static const sd_bus_vtable manager[] = {
                SD_BUS_VTABLE_START(0),
                SD_BUS_METHOD("EnumerateDevices", "", "ao", &FakeUPower::enumerate, SD_BUS_VTABLE_UNPRIVILEGED),
                SD_BUS_PROPERTY("DaemonVersion", "s", &FakeUPower::version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
                SD_BUS_VTABLE_END};
            // With no slot asked for, the registration lives as long as the bus connection. The
            // last argument comes back to enumerate as its void pointer.
            if (sd_bus_add_object_vtable(service, nullptr, "/org/freedesktop/UPower", "org.freedesktop.UPower",
                                         manager, this) < 0)
                return false;
// The rows both device tables share. Each signature here must agree with the type that property
// appends for that name, or the reply fails; a row added here also needs its branch there.
#define DEVICE_PROPERTIES                                                                             \
    SD_BUS_PROPERTY("NativePath", "s", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),       \
        SD_BUS_PROPERTY("Vendor", "s", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),       \
        SD_BUS_PROPERTY("Model", "s", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),        \
        SD_BUS_PROPERTY("Serial", "s", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),       \
        SD_BUS_PROPERTY("UpdateTime", "t", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),   \
        SD_BUS_PROPERTY("Type", "u", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),         \
        SD_BUS_PROPERTY("PowerSupply", "b", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),  \
        SD_BUS_PROPERTY("Energy", "d", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),       \
        SD_BUS_PROPERTY("IsPresent", "b", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),    \
        SD_BUS_PROPERTY("State", "u", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),        \
        SD_BUS_PROPERTY("Percentage", "d", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),   \
        SD_BUS_PROPERTY("IconName", "s", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST)
            // Whether a property exists is decided by the table and not by the handler, so leaving
            // BatteryLevel out for some devices takes a second table.
            static const sd_bus_vtable withLevel[] = {
                SD_BUS_VTABLE_START(0), DEVICE_PROPERTIES,
                SD_BUS_PROPERTY("BatteryLevel", "u", &FakeUPower::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
                SD_BUS_VTABLE_END};
            static const sd_bus_vtable withoutLevel[] = {SD_BUS_VTABLE_START(0), DEVICE_PROPERTIES,
                                                         SD_BUS_VTABLE_END};
#undef DEVICE_PROPERTIES
            // By reference, since the address of the element itself is registered below; that of a
            // copy would be dead after the iteration.
            for (auto& device : devices) {
                // This tests that a level is set, not its value: levelNone and levelUnknown are
                // both sent as BatteryLevel, and std::nullopt alone selects the table without it.
                const sd_bus_vtable* vtable = device.batteryLevel ? withLevel : withoutLevel;
                if (sd_bus_add_object_vtable(service, nullptr, device.objectPath.c_str(),
                                             "org.freedesktop.UPower.Device", vtable, &device) < 0)
                    return false;
            }
            return true;
        });
    }
    std::vector<std::string> askedBy() {
        std::lock_guard lock(mutex);
        return callers;
    }

private:
    // Builds and sends the reply itself. A negative return makes sd-bus answer with an error,
    // while the positive one marks the call as handled.
    static int enumerate(sd_bus_message* call, void* self, sd_bus_error*) {
        auto* fake = static_cast<FakeUPower*>(self);
        {
            std::lock_guard lock(fake->mutex);
            // The sender is the unique name the bus daemon gave the calling connection, so two
            // calls with equal names came over the same connection.
            const char* sender = sd_bus_message_get_sender(call);
            fake->callers.emplace_back(sender ? sender : "");
        }
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r < 0) return r;
        sd_bus_message_open_container(reply, 'a', "o");
        // Paths go out in list order, which lets the tests compare what was read with the list
        // index by index. An empty list gives an empty array, not an error.
        for (const auto& device : fake->devices) sd_bus_message_append(reply, "o", device.objectPath.c_str());
        sd_bus_message_close_container(reply);
        // Without a bus argument the message goes out on the connection it was created for.
        // Sending takes its own reference, so ours is still dropped afterwards.
        r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
    static int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", "1.90.0");
    }
    // One handler for every device property: the name picks the value and data is the UPowerDevice
    // registered in serve. A name without a branch is answered with an error.
    static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void* data,
                        sd_bus_error*) {
        const auto& d = *static_cast<const UPowerDevice*>(data);
        const std::string_view property(name);
        if (property == "NativePath") return sd_bus_message_append(reply, "s", d.nativePath.c_str());
        if (property == "Vendor") return sd_bus_message_append(reply, "s", "Vendor Inc.");
        if (property == "Model") return sd_bus_message_append(reply, "s", d.model.c_str());
        if (property == "Serial") return sd_bus_message_append(reply, "s", d.serial.c_str());
        // The variadic append reads 64 bits for "t", so the constant needs the explicit type; a
        // plain int would be read wrongly. For the same reason "d" is given 0.0 and not 0.
        if (property == "UpdateTime") return sd_bus_message_append(reply, "t", std::uint64_t{1765700000});
        if (property == "Type") return sd_bus_message_append(reply, "u", d.type);
        if (property == "PowerSupply") return sd_bus_message_append(reply, "b", static_cast<int>(d.powerSupply));
        if (property == "Energy") return sd_bus_message_append(reply, "d", 0.0);
        if (property == "IsPresent") return sd_bus_message_append(reply, "b", static_cast<int>(d.isPresent));
        if (property == "State") return sd_bus_message_append(reply, "u", d.state);
        if (property == "Percentage") return sd_bus_message_append(reply, "d", d.percentage.value_or(0.0));
        if (property == "IconName") return sd_bus_message_append(reply, "s", "battery-good-symbolic");
        if (property == "BatteryLevel") return sd_bus_message_append(reply, "u", d.batteryLevel.value_or(0));
        return -EINVAL;
    }
};

// Only the type and the power supply flag must be given besides the path. The percentage is set
// even when left at 0, so it survives the trip over the bus unchanged. D-Bus allows only letters,
// digits and underscores between the slashes of an object path, hence the underscores in the
// device names below.
UPowerDevice device(std::string path, std::uint32_t type, bool powerSupply, std::string native = {},
                    std::string model = {}, std::string serial = {}, double percentage = 0, std::uint32_t state = 0,
                    std::optional<std::uint32_t> level = UPowerDevice::levelNone, bool present = true) {
    UPowerDevice d;
    d.objectPath = "/org/freedesktop/UPower/devices/" + path;
    d.nativePath = std::move(native);
    d.model = std::move(model);
    d.serial = std::move(serial);
    d.type = type;
    d.powerSupply = powerSupply;
    d.isPresent = present;
    d.percentage = percentage;
    d.state = state;
    d.batteryLevel = level;
    return d;
}

// The last component is the name of the directory deviceBatteries writes, and the serial numbers
// agree too, so both sources describe one and the same mouse.
const std::string hidpp = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:046D:C52B.0003/"
                          "0003:046D:4082.0004/power_supply/hidpp_battery_0";

// A laptop with its adapter and battery, a Bluetooth headset (through
// BlueZ), a receiver's mouse (through the kernel), a keyboard that reports
// coarse levels and has told none yet, an empty battery bay and a UPS.
std::list<UPowerDevice> laptopDevices() {
    // The order matters: tests address the results by index. The keyboard's model carries an
    // escape character to show that names are cleaned, and BAT1 is the one entry without a battery
    // level.
    return {
        device("line_power_AC", UPowerDevice::linePower, true, "AC"),
        device("battery_BAT0", UPowerDevice::battery, true, "BAT0", "5B10W13930", "123", 81.0, 2),
        device("headset_dev_AC_80_0A_11_22_33", UPowerDevice::headset, false, "/org/bluez/hci0/dev_AC_80_0A_11_22_33",
               "WH-1000XM4", "AC:80:0A:11:22:33", 70.0, 2),
        device("mouse_hidpp_battery_0", UPowerDevice::mouse, false, hidpp, "MX Master 3", "4082-a1-b2-c3", 55.4, 1),
        device("keyboard_dev_E4_17_D8_00_00_01", UPowerDevice::keyboard, false,
               "/org/bluez/hci0/dev_E4_17_D8_00_00_01", "K380\x1b[2J Keyboard", "E4:17:D8:00:00:01", 0, 0,
               UPowerDevice::levelUnknown),
        device("battery_BAT1", UPowerDevice::battery, false, "BAT1", "", "", 0, 0, std::nullopt, false),
        device("ups_hiddev0", UPowerDevice::ups, false, "/dev/usb/hiddev0", "Back-UPS", "", 100, 4),
    };
}

TEST(UPowerReader, ReadsEveryDeviceOverTheBus) {
    FakeUPower upower;
    upower.devices = laptopDevices();
    test::PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    UPowerReader reader(bus.address());
    // UPower not running: nothing, and it is not started for this.
    EXPECT_FALSE(reader.devices());

    ASSERT_TRUE(upower.serve(bus));
    auto devices = reader.devices();
    ASSERT_TRUE(devices);
    const std::vector<UPowerDevice> expected(upower.devices.begin(), upower.devices.end());
    ASSERT_EQ(devices->size(), expected.size());
    // Compares whole devices, so every field the reader keeps must come back as it was set, BAT1's
    // missing level included.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*devices)[i], expected[i]) << expected[i].objectPath;

    // The connection is kept from one read to the next.
    EXPECT_TRUE(reader.devices());
    auto callers = upower.askedBy();
    // The read made before the service existed reached no one, so two calls are counted, one for
    // each successful read.
    ASSERT_EQ(callers.size(), 2u);
    EXPECT_EQ(callers[0], callers[1]);
}

TEST(UPowerReader, AccessoriesBecomePowerSourceDescriptions) {
    const std::list<UPowerDevice> listed = laptopDevices();
    auto descriptions = UPowerReader::descriptions({listed.begin(), listed.end()});
    // The UPS is not flagged as a power supply here, so that flag alone cannot be what leaves it
    // out. Nor can the battery type alone exclude the empty bay: a present battery that is no
    // power supply does get a description in the cases below.
    ASSERT_EQ(descriptions.size(), 3u); // no adapter, no batteries of the machine, no bay, no UPS
    EXPECT_EQ(descriptions[0], (Json{{"Type", "Accessory Source"},
                                     {"Name", "WH-1000XM4"},
                                     {"Accessory Identifier", "AC:80:0A:11:22:33"},
                                     {"Accessory Category", "Headset"},
                                     {"Current Capacity", 70},
                                     {"Max Capacity", 100},
                                     {"Is Charging", false}}));
    EXPECT_EQ(descriptions[1]["Current Capacity"], 55); // whole percents
    EXPECT_EQ(descriptions[1]["Is Charging"], true);
    EXPECT_EQ(descriptions[1]["Accessory Category"], "Mouse");
    // A device's own name loses its control characters; no level yet, no charge.
    EXPECT_EQ(descriptions[2]["Name"], "K380[2J Keyboard");
    // The keyboard's percentage is 0 with levelUnknown; showing that as a charge would make it
    // look empty.
    EXPECT_FALSE(descriptions[2].contains("Current Capacity"));

    struct Case {
        std::uint32_t type;
        const char* category;
    };
    // A type without a category of its own is still listed, with an empty string as its category.
    const Case cases[] = {{UPowerDevice::mouse, "Mouse"},           {UPowerDevice::keyboard, "Keyboard"},
                          {UPowerDevice::touchpad, "Trackpad"},     {UPowerDevice::gamingInput, "Game Controller"},
                          {UPowerDevice::headset, "Headset"},       {UPowerDevice::headphones, "Headphones"},
                          {18 /* speakers */, ""},                   {8 /* phone */, ""},
                          {UPowerDevice::unknown, ""},              {UPowerDevice::battery, ""}};
    for (const auto& c : cases) {
        auto d = UPowerReader::descriptions({device("x", c.type, false, "x", "", "", 50)});
        ASSERT_EQ(d.size(), 1u) << c.type;
        EXPECT_EQ(d[0]["Accessory Category"], c.category) << c.type;
    }

    // Charges outside 0...100 are no charge; the identifier falls back to the
    // native path, then to the object path.
    auto odd = UPowerReader::descriptions({device("a", UPowerDevice::mouse, false, "native-a", "", "", 120),
                                           device("b", UPowerDevice::mouse, false, "", "", "", -1),
                                           device("c", UPowerDevice::mouse, false, "", "", "", 99.5)});
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_FALSE(odd[0].contains("Current Capacity"));
    EXPECT_FALSE(odd[1].contains("Current Capacity"));
    // Percentages are rounded, not cut: 99.5 becomes 100, while the mouse's 55.4 above becomes 55.
    EXPECT_EQ(odd[2]["Current Capacity"], 100);
    EXPECT_EQ(odd[0]["Accessory Identifier"], "native-a");
    EXPECT_EQ(odd[1]["Accessory Identifier"], "/org/freedesktop/UPower/devices/b");
    // An empty model leaves the key out altogether instead of giving an empty name.
    EXPECT_FALSE(odd[0].contains("Name"));
}

// The kernel's device batteries under /sys/class/power_supply: the receiver's
// mouse (which UPower lists too) and a game controller UPower does not know.
void deviceBatteries(const test::TempDir& dir) {
    const std::string mouse = "/sys/class/power_supply/hidpp_battery_0/";
    dir.write(mouse + "type", "Battery\n");
    dir.write(mouse + "scope", "Device\n");
    dir.write(mouse + "model_name", "MX Master 3\n");
    dir.write(mouse + "serial_number", "4082-a1-b2-c3\n");
    dir.write(mouse + "capacity", "55\n");
    dir.write(mouse + "status", "Charging\n");
    // No serial number is written for this one, so its identifier comes from the directory name.
    const std::string pad = "/sys/class/power_supply/ps-controller-battery-a0:5a:5c:00:11:22/";
    dir.write(pad + "type", "Battery\n");
    dir.write(pad + "scope", "Device\n");
    dir.write(pad + "model_name", "Wireless Controller\n");
    dir.write(pad + "capacity", "40\n");
    dir.write(pad + "status", "Discharging\n");
    // The machine's own battery: with the scope System it must not turn up among the accessories.
    const std::string own = "/sys/class/power_supply/BAT0/";
    dir.write(own + "type", "Battery\n");
    dir.write(own + "scope", "System\n");
    dir.write(own + "capacity", "81\n");
}

TEST(AccessoryReader, UPowerAndTheKernelTogetherEachDeviceOnce) {
    FakeUPower upower;
    upower.devices = laptopDevices();
    test::TempDir dir;
    deviceBatteries(dir);
    test::PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(upower.serve(bus));

    AccessoryReader reader(FileSystemRoot(dir.path()), bus.address());
    auto list = reader.read();
    // Three devices from UPower plus the controller; the kernel's entry for the mouse is dropped
    // as already listed.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, "AC:80:0A:11:22:33");
    EXPECT_EQ(list[0].name, "WH-1000XM4");
    // The description's "Headset" and "Headphones" are finer than this enumeration's use here: a
    // headset is filed under headphones.
    EXPECT_EQ(list[0].category, Category::headphones);
    ASSERT_EQ(list[0].parts.size(), 1u);
    EXPECT_EQ(list[0].parts[0], (AccessoryBattery::Part{"Main", 0.7, false}));

    EXPECT_EQ(list[1].id, "4082-a1-b2-c3");
    EXPECT_EQ(list[1].category, Category::mouse);
    ASSERT_EQ(list[1].parts.size(), 1u);
    // A charge is a fraction of 1 taken from whole percents, so 55.4 gives 0.55 and not 0.554.
    EXPECT_EQ(list[1].parts[0], (AccessoryBattery::Part{"Main", 0.55, true}));

    EXPECT_EQ(list[2].name, "K380[2J Keyboard");
    EXPECT_EQ(list[2].category, Category::keyboard);
    // A device without a known charge stays in the list, with no parts.
    EXPECT_TRUE(list[2].parts.empty());

    // Only the kernel knows the controller.
    EXPECT_EQ(list[3].id, "ps-controller-battery-a0:5a:5c:00:11:22");
    EXPECT_EQ(list[3].category, Category::gamepad);
    ASSERT_EQ(list[3].parts.size(), 1u);
    EXPECT_DOUBLE_EQ(list[3].parts[0].charge, 0.4);

    // Without UPower the kernel's batteries are all there is.
    ASSERT_TRUE(bus.restart());
    // The same reader is used across the restart, so it must cope with its old connection being
    // gone. The mouse now comes from the kernel, as UPower no longer lists it.
    list = reader.read();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "4082-a1-b2-c3");
    EXPECT_EQ(list[0].name, "MX Master 3");
    EXPECT_EQ(list[1].id, "ps-controller-battery-a0:5a:5c:00:11:22");

    // UPower back on the restarted bus: read again over a new connection.
    ASSERT_TRUE(upower.serve(bus));
    EXPECT_EQ(reader.read().size(), 4u);
}

TEST(AccessoryReader, KernelSupplyListedByUPowerUnderItsSerialIsReadOnce) {
    test::TempDir dir;
    deviceBatteries(dir);
    // UPower names the device by another path, but the serial number is the
    // same (told in another case).
    std::vector<UPowerDevice> listed = {device("mouse_x", UPowerDevice::mouse, false, "/somewhere/else", "MX", "4082-A1-B2-C3", 50)};
    auto descriptions = AccessoryReader::descriptions(FileSystemRoot(dir.path()), listed);
    // The result holds the kernel's batteries that are missing from the given list, not the listed
    // devices themselves: the mouse is gone and the controller is left.
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(descriptions[0]["Accessory Identifier"], "ps-controller-battery-a0:5a:5c:00:11:22");
    // With no list given nothing is held back, so the mouse and the controller both appear.
    EXPECT_EQ(AccessoryReader::descriptions(FileSystemRoot(dir.path())).size(), 2u);
}

} // namespace
} // namespace tavrick
