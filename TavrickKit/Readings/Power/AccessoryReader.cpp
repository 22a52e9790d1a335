/*
 * Gathers accessory batteries from UPower and from sysfs and merges them into one list. read()
 * asks UPower first and hands its devices to descriptions(), which skips those supplies in sysfs
 * so that one battery is not counted twice. Both lists of descriptions then go through parse(),
 * which groups them into accessories. The descriptions are loose JSON, so small helpers look up
 * the keys and treat a missing key or a wrong type as no value.
 */
#include "Readings/Power/AccessoryReader.h"
#include "Support/Json.h"

#include "Support/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

namespace tavrick {

namespace {

using Category = AccessoryBattery::Category;

// The pointer leads into `dictionary` and holds only while that stays alive and unchanged. A key
// that holds JSON null still gives a pointer, so callers check the type as well.
const Json* value(const Json& dictionary, const char* key) {
    if (!dictionary.is_object()) return nullptr;
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json& dictionary, const char* key) {
    const Json* v = value(dictionary, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A number stored as floating point, such as 80.0, gives nothing, just like the text "80".
std::optional<std::int64_t> integer(const Json& dictionary, const char* key) {
    const Json* v = value(dictionary, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<std::int64_t>();
}

int partRank(const std::string& id) {
    if (id == "Left") return 0;
    if (id == "Case") return 1;
    if (id == "Right") return 2;
    return 3;
}

} // namespace

// The match is exact and case-sensitive. The texts categoryText() returns for sysfs supplies must
// stay among those listed here, or their accessories fall to `other`.
Category AccessoryReader::category(std::string_view text) {
    if (text == "Headset" || text == "Headphone" || text == "Headphones" || text == "Audio Battery Case")
        return Category::headphones;
    if (text == "Keyboard") return Category::keyboard;
    if (text == "Mouse") return Category::mouse;
    if (text == "Trackpad") return Category::trackpad;
    if (text == "Game Controller" || text == "Gamepad") return Category::gamepad;
    return Category::other;
}

// Works in one pass: a description yields its parts and is then filed under its key, whose
// position in `groups` is kept in `indexOf`. A description without a readable capacity still
// creates its group, so an accessory can come out with no parts.
std::vector<AccessoryBattery> AccessoryReader::parse(const std::vector<Json>& descriptions) {
    std::vector<AccessoryBattery> groups;
    std::map<std::string, std::size_t> indexOf;

    for (const Json& description : descriptions) {
        if (!description.is_object()) continue;
        // A missing "Type" compares unequal too, so such a description is skipped.
        if (text(description, "Type") != "Accessory Source") continue;

        // The first of these texts that is present becomes the key, so buds and a case with the
        // same group identifier land in one accessory. Descriptions with none of the three share
        // the key "?" and are merged.
        std::string key = "?";
        for (const char* k : {"Group Identifier", "Accessory Identifier", "Name"})
            if (auto t = text(description, k)) {
                key = *t;
                break;
            }
        const std::string categoryText = text(description, "Accessory Category").value_or("");
        const bool isCase = categoryText == "Audio Battery Case" || text(description, "Part Identifier") == "Case";

        // "Combined Parts" lists the separately charged parts of one source.
        std::vector<const Json*> subparts;
        const Json* combined = value(description, "Combined Parts");
        // An empty array passes this test and yields no parts. A single element that is not an
        // object rules out the whole list, and the description itself is then read as one part.
        if (combined && combined->is_array() &&
            std::all_of(combined->begin(), combined->end(), [](const Json& e) { return e.is_object(); })) {
            for (const Json& element : *combined) subparts.push_back(&element);
        } else {
            subparts.push_back(&description);
        }

        std::vector<AccessoryBattery::Part> parts;
        for (const Json* sub : subparts) {
            auto current = integer(*sub, "Current Capacity");
            if (!current) continue;
            std::int64_t max = 100;
            // A maximum below 1 is raised to 1, which keeps the division away from zero and
            // negative divisors. A current capacity of 45 reads as 0.9 with a maximum of 50, and
            // as 0.45 when the maximum is absent.
            if (auto m = integer(*sub, "Max Capacity")) max = *m <= 1 ? 1 : *m;
            double charge = static_cast<double>(*current) / static_cast<double>(max);
            // A fraction: a capacity above the maximum reads as full, and one
            // below zero (a driver's fault) as empty.
            charge = std::clamp(charge, 0.0, 1.0);
            AccessoryBattery::Part part;
            part.id = text(*sub, "Part Identifier").value_or("Main");
            part.charge = charge;
            const Json* charging = value(*sub, "Is Charging");
            part.isCharging = charging && charging->is_boolean() && charging->get<bool>();
            parts.push_back(std::move(part));
        }

        // For a new key this stores the index the group is about to get, so the push_back has to
        // come before the lookup in `groups`. Indexes stay valid when the vector grows, which
        // pointers to its elements would not.
        auto [it, added] = indexOf.try_emplace(key, groups.size());
        if (added) {
            AccessoryBattery group;
            group.id = key;
            groups.push_back(std::move(group));
        }
        AccessoryBattery& group = groups[it->second];
        group.parts.insert(group.parts.end(), parts.begin(), parts.end());

        // The accessory's own name replaces one taken from its case, whichever of the two comes
        // first. Among several sources that are not a case, the last one decides.
        if (!isCase) {
            group.name = text(description, "Name").value_or("");
            group.category = category(categoryText);
        } else {
            group.category = Category::headphones;
            // A case only fills in a missing name, without its suffix of five characters: "Studio
            // Buds Case" gives "Studio Buds".
            if (group.name.empty()) {
                std::string name = text(description, "Name").value_or("");
                if (endsWith(name, " Case")) name.resize(name.size() - 5);
                group.name = name;
            }
        }
    }

    // The sort is stable because parts other than Left, Case and Right share rank 3 and must keep
    // the order they were found in: Main, Right, Left becomes Left, Right, Main.
    for (auto& group : groups)
        std::stable_sort(group.parts.begin(), group.parts.end(),
                         [](const auto& a, const auto& b) { return partRank(a.id) < partRank(b.id); });
    return groups;
}

// ---- the descriptions from sysfs -------------------------------------------------

namespace {

bool containsWord(const std::string& haystack, std::string_view word) {
    return haystack.find(word) != std::string::npos;
}

// Linux tells nothing of what kind of device a battery belongs to, so the
// category comes from the drivers of game controllers (by the supply's name)
// and from words in the device's name.
std::string categoryText(const std::string& supplyName, const std::string& model) {
    // The words below are in lower case, so both names are lowered first. The first list with a
    // match decides: a model called "Keyboard with Touchpad" is a Keyboard, because that list is
    // tried before the trackpad words.
    const std::string supply = lowercased(supplyName);
    const std::string name = lowercased(model);
    static constexpr std::array<std::string_view, 7> controllerDrivers = {
        "ps-controller-battery", "sony_controller_battery", "nintendo_switch_controller_battery",
        "xpadneo", "xbox", "steam-controller", "wiimote"};
    for (auto driver : controllerDrivers)
        if (startsWith(supply, driver)) return "Game Controller";
    for (auto word : {"controller", "gamepad", "joy-con", "dualsense", "dualshock"})
        if (containsWord(name, word)) return "Game Controller";
    for (auto word : {"keyboard", "keys"})
        if (containsWord(name, word)) return "Keyboard";
    for (auto word : {"trackpad", "touchpad"})
        if (containsWord(name, word)) return "Trackpad";
    for (auto word : {"mouse", "mx master", "mx anywhere"})
        if (containsWord(name, word)) return "Mouse";
    for (auto word : {"headset", "headphone", "buds"})
        if (containsWord(name, word)) return "Headphones";
    return "";
}

// Whether UPower lists the power supply `supply`: its native path is the
// supply's sysfs path or name, or it has the same serial number (a Bluetooth
// address, told in either case).
bool isListed(const std::string& supply, const std::optional<std::string>& serial,
              const std::vector<UPowerDevice>& devices) {
    for (const auto& device : devices) {
        std::string_view native(device.nativePath);
        // Keeps what follows the last slash, so a full path ending in "/hid-1-battery" and the
        // bare name "hid-1-battery" both match that supply. An empty name matches nothing.
        if (auto slash = native.rfind('/'); slash != std::string_view::npos) native.remove_prefix(slash + 1);
        if (!native.empty() && native == supply) return true;
        // Both serial numbers must be present, otherwise two devices without one would count as
        // the same.
        if (serial && !device.serial.empty() && lowercased(*serial) == lowercased(device.serial)) return true;
    }
    return false;
}

} // namespace

std::vector<Json> AccessoryReader::descriptions(const FileSystemRoot& root,
                                                const std::vector<UPowerDevice>& listedByUPower) {
    std::vector<Json> out;
    for (const auto& supply : root.list("/sys/class/power_supply")) {
        const std::string folder = "/sys/class/power_supply/" + supply;
        // An empty line counts as a missing attribute, so the fallbacks given to value_or below
        // apply to it as well.
        auto attribute = [&](const char* name) -> std::optional<std::string> {
            auto line = root.readLine(folder + "/" + name);
            if (!line || line->empty()) return std::nullopt;
            return utf8Repaired(*line);
        };
        // A supply without a scope is skipped here, while one without a type passes the next test
        // as a battery.
        if (attribute("scope") != "Device") continue;
        if (attribute("type").value_or("Battery") != "Battery") continue;
        if (isListed(supply, attribute("serial_number"), listedByUPower)) continue;

        Json d = Json::object();
        d["Type"] = "Accessory Source";
        auto model = attribute("model_name");
        if (model) d["Name"] = *model;
        // The serial number follows the device from one connection to the
        // next; the supply's own name is unique while it is connected.
        d["Accessory Identifier"] = attribute("serial_number").value_or(supply);
        d["Accessory Category"] = categoryText(supply, model.value_or(""));
        // A capacity that cannot be read or lies outside 0 to 100 leaves out both keys; parse()
        // then lists the accessory without a part.
        if (auto percent = root.readInt(folder + "/capacity"); percent && *percent >= 0 && *percent <= 100) {
            d["Current Capacity"] = *percent;
            d["Max Capacity"] = 100;
        }
        d["Is Charging"] = attribute("status") == "Charging";
        out.push_back(std::move(d));
    }
    return out;
}

AccessoryReader::AccessoryReader(FileSystemRoot root, std::string busAddress) : root_(std::move(root)) {
    // Asks `root_` because the parameter `root` has already been moved from.
    if (!busAddress.empty() || root_.isSystemRoot()) upower_ = std::make_unique<UPowerReader>(std::move(busAddress));
}

AccessoryReader::~AccessoryReader() = default;

std::vector<AccessoryBattery> AccessoryReader::read() {
    // Stays empty without a UPower reader or when it gives no list; isListed() then matches
    // nothing, and sysfs alone supplies the accessories.
    std::vector<UPowerDevice> devices;
    if (upower_)
        if (auto listed = upower_->devices()) devices = std::move(*listed);
    std::vector<Json> all = UPowerReader::descriptions(devices);
    // UPower's descriptions stand first, and parse() keeps the first-seen order, so its
    // accessories lead the result.
    for (auto& d : descriptions(root_, devices)) all.push_back(std::move(d));
    return parse(all);
}

} // namespace tavrick
