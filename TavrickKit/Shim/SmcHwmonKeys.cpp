// The hwmon chips presented as controller keys.
//
// Temperatures become "T…" keys whose first two characters put them in
// their group: the real key names where the machine's device tree gives them
// (macsmc_hwmon on Apple silicon), otherwise a group prefix and a running
// two-character number. The group of a chip comes from its driver's name;
// applesmc's sensors, labelled with the controller's own key names, are
// grouped by those names.
//
// Fans become "F<d>…" keys. A fan can be driven to an rpm target only
// through applesmc (fanN_manual and fanN_output) or through a macsmc_hwmon
// fanN_target that the driver lets us write: that driver takes the fan when
// given a target within the fan's range and hands it back when given 0, and
// keeps the mode to itself. Its mode key therefore reads the mode this
// connection set, confirmed against the target the controller reports. Other
// fans, including those with only a duty-cycle control, are shown and never
// written.
//
// The files behind the keys are read on every sample, so each is opened
// once and read again from its start (the kernel makes a sys file's text
// afresh on every such read). The chips are found when the connection is
// made and found again when the list of /sys/class/hwmon changes: hwmon
// numbers are handed out lowest-free and taken back only when a chip goes,
// so a chip added or removed changes the list. A chip removed and another
// added under its number between two samples leaves the list as it was; the
// kept files of the old chip then answer that they are gone, and are opened
// again by their paths, which now lead to the new chip's files, as they would
// be read had nothing been kept.

#include "Shim/SmcBackend.h"

#include "Support/Text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tavrick::shim {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t typeFloat = smcCode("flt ");
constexpr std::uint32_t typeUI8 = smcCode("ui8 ");
constexpr std::uint32_t typeUI32 = smcCode("ui32");

// "temp3_input" → 3 for prefix "temp" and suffix "_input".
std::optional<int> channelOf(std::string_view file, std::string_view prefix, std::string_view suffix) {
    if (!startsWith(file, prefix) || !endsWith(file, suffix)) return std::nullopt;
    std::string_view digits = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::vector<int> channels(const std::vector<std::string>& files, std::string_view prefix) {
    std::vector<int> out;
    for (const auto& f : files)
        if (auto n = channelOf(f, prefix, "_input")) out.push_back(*n);
    std::sort(out.begin(), out.end());
    return out;
}

// A device-tree property as text: the bytes before the first zero byte.
std::optional<std::string> propertyText(const SysfsAccess& files, const std::string& path) {
    auto raw = files.read(path);
    if (!raw) return std::nullopt;
    return stringFromNullTerminated(raw->data(), raw->size());
}

bool isKeyName(const std::string& text, char first) {
    if (text.size() != 4 || text[0] != first) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// The group prefix of a chip's temperatures, from its driver's name.
std::string prefixOfChip(std::string_view chip) {
    std::string name = lowercased(chip);
    static const std::set<std::string> cpu = {"coretemp", "k10temp", "k8temp", "zenpower", "via_cputemp"};
    static const std::set<std::string> gpu = {"amdgpu", "radeon", "nouveau", "i915", "xe"};
    static const std::set<std::string> memory = {"jc42", "spd5118"};
    static const std::set<std::string> storage = {"nvme", "drivetemp"};
    if (cpu.count(name) || startsWith(name, "cpu")) return "Tp";
    if (gpu.count(name) || startsWith(name, "gpu")) return "Tg";
    if (memory.count(name)) return "Tm";
    if (storage.count(name)) return "TH";
    if (startsWith(name, "bat") || name.find("battery") != std::string::npos) return "TB";
    return "Tx";
}

// applesmc labels its sensors with the controller's key names, whose second
// character tells the part measured.
std::string prefixOfAppleKey(std::string_view label) {
    if (label.size() < 2 || label[0] != 'T') return "Tx";
    switch (label[1]) {
    case 'C': return "Tp";
    case 'G': return "Tg";
    case 'M': case 'm': return "Tm";
    case 'H': return "TH";
    case 'B': return "TB";
    default: return "Tx";
    }
}

struct Chip {
    std::string dir; // the folder holding the chip's attribute files
    std::string name;
    std::vector<std::string> files;
};

// What the device tree says about a macsmc_hwmon chip's sensors, by label.
struct TreeKeys {
    std::map<std::string, std::string> temperatures; // label → key
    std::map<std::string, std::string> power;         // label → key
    std::map<std::string, int> fans;                  // label → fan number
};

TreeKeys treeKeys(const SysfsAccess& files, const std::string& chipDir) {
    TreeKeys out;
    for (const std::string& node : {chipDir + "/device/of_node", chipDir + "/of_node"}) {
        auto children = files.list(node);
        if (children.empty()) continue;
        for (const auto& child : children) {
            const std::string dir = node + "/" + child;
            auto key = propertyText(files, dir + "/apple,key-id");
            auto label = propertyText(files, dir + "/label");
            if (!key || !label || label->empty()) continue;
            if (startsWith(child, "temperature-") && isKeyName(*key, 'T'))
                out.temperatures.emplace(*label, *key);
            else if (startsWith(child, "power-") && isKeyName(*key, 'P'))
                out.power.emplace(*label, *key);
            else if (startsWith(child, "fan-") && key->size() == 4 && (*key)[0] == 'F' && (*key)[1] >= '0' &&
                     (*key)[1] <= '9' && key->substr(2) == "Ac")
                out.fans.emplace(*label, (*key)[1] - '0');
        }
        break;
    }
    return out;
}

class HwmonKeys final : public SmcBackend {
public:
    explicit HwmonKeys(std::shared_ptr<const SysfsAccess> files) : files_(std::move(files)) {}

    bool build();

    bool refresh() override {
        if (files_->list("/sys/class/hwmon") == devices_) return false;
        entries_.clear();
        kept_.clear();
        driverFans_.clear();
        build();
        return true;
    }

    std::optional<std::uint32_t> keyAt(std::uint32_t index) override {
        if (index >= entries_.size()) return std::nullopt;
        return entries_[index].code;
    }

    std::optional<SmcKeyInfo> info(std::uint32_t key) override {
        const Entry* e = find(key);
        if (!e) return std::nullopt;
        return e->info;
    }

    std::optional<Bytes> read(std::uint32_t key) override {
        const Entry* e = find(key);
        if (!e || !e->read) return std::nullopt;
        return e->read();
    }

    std::int32_t write(std::uint32_t key, const Bytes& bytes) override {
        const Entry* e = find(key);
        if (!e || !e->write || !(e->info.attributes & smcWritable)) return -1;
        return e->write(bytes);
    }

    std::optional<std::string> label(std::uint32_t key) override {
        const Entry* e = find(key);
        if (!e || e->label.empty()) return std::nullopt;
        return e->label;
    }

private:
    struct Entry {
        std::uint32_t code = 0;
        SmcKeyInfo info;
        std::function<std::optional<Bytes>()> read;
        std::function<std::int32_t(const Bytes&)> write;
        // The chip's name for the sensor (tempN_label), where it gives one;
        // applesmc's labels are the controller's key codes, which name
        // nothing a user knows better than the key does.
        std::string label;
    };

    // A fan that its driver takes when given a target and hands back when
    // given 0, with the mode this connection set on it.
    struct DriverFan {
        std::string target;
        bool manual = false;
        std::optional<std::int64_t> written;
    };

    const Entry* find(std::uint32_t key) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const Entry& e, std::uint32_t k) { return e.code < k; });
        return it != entries_.end() && it->code == key ? &*it : nullptr;
    }

    // The file at `path`, kept for the connection's reads.
    SysfsFile& kept(const std::string& path) {
        auto& file = kept_[path];
        if (!file) file = files_->keep(path);
        return *file;
    }

    static std::optional<std::int64_t> integer(SysfsFile& file) {
        auto text = file.read();
        return text ? parseSysfsInteger(*text) : std::nullopt;
    }
    std::optional<std::int64_t> integer(const std::string& path) { return integer(kept(path)); }

    // A reading scaled into a float key ("flt ").
    std::function<std::optional<Bytes>()> scaled(const std::string& path, double divisor) {
        return [file = &kept(path), divisor]() -> std::optional<Bytes> {
            auto v = integer(*file);
            if (!v) return std::nullopt;
            return smcFloatBytes(static_cast<float>(static_cast<double>(*v) / divisor));
        };
    }

    void add(std::uint32_t code, SmcKeyInfo info, std::function<std::optional<Bytes>()> read,
             std::function<std::int32_t(const Bytes&)> write = {}) {
        entries_.push_back({code, info, std::move(read), std::move(write), {}});
    }

    void addFan(int id, const Chip& chip, int channel, bool apple, bool driverManaged);

    std::shared_ptr<const SysfsAccess> files_;
    // The entries of /sys/class/hwmon the keys were made from.
    std::vector<std::string> devices_;
    std::vector<Entry> entries_;
    // The files the keys read, by path; cleared only with the keys.
    std::map<std::string, std::unique_ptr<SysfsFile>> kept_;
    std::map<int, DriverFan> driverFans_;
};

// A target the driver can take: a finite whole rpm of at least 1. Zero and
// below would stop the fan or, for a driver-managed fan, hand it back.
std::optional<std::int64_t> rpmTarget(const Bytes& bytes) {
    auto f = smcFloatFromBytes(bytes);
    if (!f || !std::isfinite(*f) || *f < 1 || *f > 100000) return std::nullopt;
    return std::lround(*f);
}

void HwmonKeys::addFan(int id, const Chip& chip, int channel, bool apple, bool driverManaged) {
    const std::string fan = chip.dir + "/fan" + std::to_string(channel);
    const std::string d = std::to_string(id);
    const SmcKeyInfo speed{4, typeFloat, smcReadable};
    add(smcCode("F" + d + "Ac"), speed, scaled(fan + "_input", 1));
    if (files_->exists(fan + "_min")) add(smcCode("F" + d + "Mn"), speed, scaled(fan + "_min", 1));
    if (files_->exists(fan + "_max")) add(smcCode("F" + d + "Mx"), speed, scaled(fan + "_max", 1));

    if (apple) {
        const std::string output = fan + "_output", manual = fan + "_manual";
        if (files_->exists(output)) {
            SmcKeyInfo info = speed;
            if (files_->ownerWritable(output)) info.attributes |= smcWritable;
            add(smcCode("F" + d + "Tg"), info, scaled(output, 1), [this, output](const Bytes& bytes) -> std::int32_t {
                auto rpm = rpmTarget(bytes);
                if (!rpm || *rpm > 16383) return -1;
                return -files_->write(output, std::to_string(*rpm));
            });
        }
        if (files_->exists(manual)) {
            SmcKeyInfo info{1, typeUI8, smcReadable};
            if (files_->ownerWritable(manual)) info.attributes |= smcWritable;
            add(
                smcCode("F" + d + "Md"), info,
                [this, manual]() -> std::optional<Bytes> {
                    auto v = integer(manual);
                    if (!v || *v < 0 || *v > 255) return std::nullopt;
                    return Bytes{static_cast<std::uint8_t>(*v)};
                },
                [this, manual](const Bytes& bytes) -> std::int32_t {
                    if (bytes.empty() || bytes[0] > 1) return -1;
                    return -files_->write(manual, bytes[0] ? "1" : "0");
                });
        }
        return;
    }

    const std::string target = fan + "_target";
    if (!files_->exists(target)) return;
    if (!driverManaged) {
        add(smcCode("F" + d + "Tg"), speed, scaled(target, 1));
        return;
    }
    DriverFan& state = driverFans_[id];
    state.target = target;
    add(smcCode("F" + d + "Tg"), {4, typeFloat, std::uint8_t(smcReadable | smcWritable)}, scaled(target, 1),
        [this, id](const Bytes& bytes) -> std::int32_t {
            DriverFan& s = driverFans_.at(id);
            auto rpm = rpmTarget(bytes);
            // A target alone never takes the fan: the mode must ask first.
            if (!rpm || !s.manual) return -1;
            if (int error = files_->write(s.target, std::to_string(*rpm))) return -error;
            s.written = *rpm;
            return 0;
        });
    add(
        smcCode("F" + d + "Md"), {1, typeUI8, std::uint8_t(smcReadable | smcWritable)},
        [this, id]() -> std::optional<Bytes> {
            const DriverFan& s = driverFans_.at(id);
            if (!s.manual || !s.written) return Bytes{0};
            auto now = integer(s.target);
            if (!now) return std::nullopt;
            return Bytes{static_cast<std::uint8_t>(std::llabs(*now - *s.written) <= 1 ? 1 : 0)};
        },
        [this, id](const Bytes& bytes) -> std::int32_t {
            DriverFan& s = driverFans_.at(id);
            if (bytes.empty() || bytes[0] > 1) return -1;
            if (bytes[0] == 1) {
                // The driver takes the fan with the target that follows.
                s.manual = true;
                return 0;
            }
            if (int error = files_->write(s.target, "0")) return -error;
            s.manual = false;
            s.written.reset();
            return 0;
        });
}

bool HwmonKeys::build() {
    std::vector<Chip> chips;
    {
        std::vector<std::pair<int, std::string>> numbered;
        devices_ = files_->list("/sys/class/hwmon");
        for (const auto& entry : devices_)
            if (auto n = channelOf(entry + "_input", "hwmon", "_input")) numbered.emplace_back(*n, entry);
        std::sort(numbered.begin(), numbered.end());
        for (const auto& [n, entry] : numbered) {
            const std::string base = "/sys/class/hwmon/" + entry;
            // Older drivers keep their attributes on the parent device.
            for (const std::string& dir : {base, base + "/device"}) {
                auto name = files_->read(dir + "/name");
                if (!name) continue;
                chips.push_back({dir, std::string(trimmed(*name)), files_->list(dir)});
                break;
            }
        }
    }

    struct Sensor {
        std::string path;
        std::string prefix;
        std::optional<std::string> real;
        std::string label;
    };
    std::vector<Sensor> sensors;
    std::set<std::uint32_t> used;
    std::optional<std::string> systemPower;
    struct FanSlot {
        const Chip* chip;
        int channel;
        std::optional<int> id;
        bool apple;
        bool driverManaged;
    };
    std::vector<FanSlot> fans;

    for (const Chip& chip : chips) {
        const bool apple = chip.name == "applesmc";
        const bool macsmc = chip.name == "macsmc_hwmon";
        TreeKeys tree = macsmc ? treeKeys(*files_, chip.dir) : TreeKeys{};
        auto labelOf = [&](const std::string& base) -> std::string {
            auto text = files_->read(chip.dir + "/" + base + "_label");
            return text ? std::string(trimmed(*text)) : std::string();
        };
        for (int channel : channels(chip.files, "temp")) {
            const std::string base = "temp" + std::to_string(channel);
            std::string label = labelOf(base);
            Sensor s{chip.dir + "/" + base + "_input", apple ? prefixOfAppleKey(label) : prefixOfChip(chip.name),
                     std::nullopt, apple ? std::string() : label};
            if (auto it = tree.temperatures.find(label); it != tree.temperatures.end() &&
                                                         !used.count(smcCode(it->second))) {
                s.real = it->second;
                used.insert(smcCode(it->second));
            }
            sensors.push_back(std::move(s));
        }
        for (int channel : channels(chip.files, "fan")) {
            std::string label = labelOf("fan" + std::to_string(channel));
            FanSlot slot{&chip, channel, std::nullopt, apple, false};
            if (apple && channel >= 1 && channel <= 10) slot.id = channel - 1;
            if (auto it = tree.fans.find(label); it != tree.fans.end()) slot.id = it->second;
            const std::string target = chip.dir + "/fan" + std::to_string(channel) + "_target";
            slot.driverManaged = macsmc && files_->exists(target) && files_->ownerWritable(target);
            fans.push_back(slot);
        }
        if (!systemPower) {
            for (int channel : channels(chip.files, "power")) {
                const std::string base = "power" + std::to_string(channel);
                auto it = tree.power.find(labelOf(base));
                if (it != tree.power.end() && it->second == "PSTR") systemPower = chip.dir + "/" + base + "_input";
            }
            if (!systemPower && chip.name == "power_meter") {
                for (const char* file : {"/power1_average", "/power1_input"})
                    if (files_->exists(chip.dir + file)) {
                        systemPower = chip.dir + file;
                        break;
                    }
            }
        }
    }

    // Temperatures: real names first (reserved above), then numbered names
    // that take no name already in use.
    std::map<std::string, int> counters;
    for (const Sensor& s : sensors) {
        std::uint32_t code = 0;
        if (s.real) {
            code = smcCode(*s.real);
        } else {
            static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
            int& n = counters[s.prefix];
            for (; n < 36 * 36; ++n) {
                std::string name = s.prefix + digits[n / 36] + digits[n % 36];
                if (!used.count(smcCode(name))) {
                    code = smcCode(name);
                    ++n;
                    break;
                }
            }
            if (!code) continue;
        }
        used.insert(code);
        add(code, {4, typeFloat, smcReadable}, scaled(s.path, 1000));
        entries_.back().label = s.label;
    }

    // Fans: numbers the machine gives first, then the lowest free ones; at
    // most ten (0 to 9).
    std::set<int> taken;
    for (auto& f : fans) {
        if (f.id && (taken.count(*f.id) || *f.id > 9)) f.id.reset();
        if (f.id) taken.insert(*f.id);
    }
    for (auto& f : fans) {
        if (f.id) continue;
        for (int id = 0; id <= 9; ++id)
            if (!taken.count(id)) {
                f.id = id;
                taken.insert(id);
                break;
            }
    }
    int fanCount = 0;
    for (const auto& f : fans) {
        if (!f.id) continue;
        addFan(*f.id, *f.chip, f.channel, f.apple, f.driverManaged);
        fanCount = std::max(fanCount, *f.id + 1);
    }

    if (systemPower) add(smcCode("PSTR"), {4, typeFloat, smcReadable}, scaled(*systemPower, 1e6));
    if (entries_.empty()) return false;

    if (fanCount > 0)
        add(smcCode("FNum"), {1, typeUI8, smcReadable},
            [fanCount]() -> std::optional<Bytes> { return Bytes{static_cast<std::uint8_t>(fanCount)}; });
    const std::uint32_t count = static_cast<std::uint32_t>(entries_.size() + 1);
    add(smcCode("#KEY"), {4, typeUI32, smcReadable}, [count]() -> std::optional<Bytes> {
        return Bytes{std::uint8_t(count >> 24), std::uint8_t(count >> 16), std::uint8_t(count >> 8),
                     std::uint8_t(count)};
    });
    // The controller lists its keys in code order.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
    return true;
}

} // namespace

std::unique_ptr<SmcBackend> openHwmonKeys(std::shared_ptr<const SysfsAccess> files) {
    auto keys = std::make_unique<HwmonKeys>(std::move(files));
    if (!keys->build()) return nullptr;
    return keys;
}

} // namespace tavrick::shim
