/*
 * Finds the graphics card in sysfs and reads its clocks, load and memory through whichever files
 * its driver offers. GPUCard::find fills in the paths and identity once; the other methods build
 * on those fields and read the files anew at each call. The clock methods try one driver's layout
 * after another and let the presence of a file decide, not the driver's name. Sources differ in
 * unit, so values in Hz are divided by 1e6 to give MHz. A missing or unusable source yields an
 * absent value or an empty table, not an error.
 */
#include "Readings/GPU/GPUCard.h"

#include "Readings/Platform/Registry.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
#include <set>

namespace tavrick {

namespace {

// "card1" gives 1, while connector entries such as "card1-HDMI-A-1" are refused because not all
// that follows "card" is digits.
std::optional<std::int64_t> cardNumber(std::string_view name) {
    if (!startsWith(name, "card")) return std::nullopt;
    auto digits = name.substr(4);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return parseWholeNumber<std::int64_t>(digits);
}

// The value of "KEY=value" in a uevent file.
std::string ueventValue(const std::string& uevent, std::string_view key) {
    for (auto line : split(uevent, '\n')) {
        line = trimmed(line);
        // The "=" must follow the key directly, so a longer key that merely begins with this one
        // does not match. The size test keeps the index in range. An empty value and a missing key
        // both give an empty string.
        if (line.size() > key.size() && startsWith(line, key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
    }
    return {};
}

std::optional<double> positiveMHz(std::optional<std::uint64_t> value, double divisor = 1) {
    // Zero means no usable clock here and becomes absent. With a divisor of 1e6, 800000000 Hz
    // becomes 800 MHz.
    if (!value || *value == 0) return std::nullopt;
    return static_cast<double>(*value) / divisor;
}

// The first devfreq folder of the device, where it has one.
std::optional<std::string> devfreq(const FileSystemRoot& root, const std::string& device) {
    for (const auto& name : root.list(device + "/devfreq"))
        return device + "/devfreq/" + name;
    return std::nullopt;
}

// An 8-byte big-endian device-tree value ("/bits/ 64"), or a 4-byte cell.
std::optional<std::uint64_t> deviceTreeNumber(const FileSystemRoot& root, const std::string& path) {
    auto raw = root.readText(path, 64);
    if (!raw || (raw->size() != 8 && raw->size() != 4)) return std::nullopt;
    std::uint64_t value = 0;
    // The bytes must be read as unsigned, or one of 0x80 and above would be sign-extended and
    // spoil the higher bits. As an example, 00 00 00 00 2F AF 08 00 gives 800000000.
    for (unsigned char byte : *raw) value = (value << 8) | byte;
    return value;
}

// The device-tree node a phandle names: looked for among the root's
// children and the given node's siblings, where operating-point tables live.
std::optional<std::string> nodeOfPhandle(const FileSystemRoot& root, const std::string& node, std::int64_t phandle) {
    const std::string base = "/proc/device-tree";
    std::vector<std::string> parents = {base};
    // For "/soc/gpu@206400000" this adds "/proc/device-tree/soc". A node directly under the root
    // has its slash at 0, and its parent is already in the list.
    if (auto slash = node.rfind('/'); slash != std::string::npos && slash > 0)
        parents.push_back(base + node.substr(0, slash));
    for (const auto& parent : parents)
        for (const auto& child : root.list(parent)) {
            const std::string path = parent + "/" + child;
            if (registryInt(root, path + "/phandle") == phandle) return path;
        }
    return std::nullopt;
}

} // namespace

std::optional<GPUCard> GPUCard::find(const FileSystemRoot& root) {
    std::vector<std::pair<std::int64_t, std::string>> cards;
    for (const auto& name : root.list("/sys/class/drm"))
        if (auto n = cardNumber(name)) cards.emplace_back(*n, name);
    // Sorting by number puts card2 before card10, which sorting by name would reverse, so the
    // choice of the first card does not depend on listing order.
    std::sort(cards.begin(), cards.end());
    for (const auto& [n, name] : cards) {
        GPUCard card;
        card.path = "/sys/class/drm/" + name;
        card.nodes = root.list(card.path + "/device/drm");
        if (std::none_of(card.nodes.begin(), card.nodes.end(),
                         [](const std::string& node) { return startsWith(node, "renderD"); }))
            continue;
        const std::string uevent = root.readText(card.path + "/device/uevent", 16 * 1024).value_or("");
        card.driver = ueventValue(uevent, "DRIVER");
        // The driver link's last component stands in when uevent names no driver. A link without a
        // slash is taken whole, as npos + 1 is 0.
        if (card.driver.empty())
            if (auto link = root.readLink(card.path + "/device/driver")) card.driver = link->substr(link->rfind('/') + 1);
        card.pciSlot = ueventValue(uevent, "PCI_SLOT_NAME");
        card.deviceTreeNode = ueventValue(uevent, "OF_FULLNAME");
        return card;
    }
    return std::nullopt;
}

std::vector<double> GPUCard::frequencyTable(const FileSystemRoot& root) const {
    std::vector<double> table;
    const std::string device = path + "/device";
    // amdgpu: "0: 500Mhz", "1: 1800Mhz *"; a deep-sleep line "S: 19Mhz" is
    // no level of the table.
    if (auto levels = root.readText(device + "/pp_dpm_sclk", 64 * 1024)) {
        for (auto line : split(*levels, '\n')) {
            auto colon = line.find(':');
            // The label before the colon must be a number, which is what drops the "S" line.
            if (colon == std::string_view::npos || !parseWholeNumber<std::int64_t>(line.substr(0, colon))) continue;
            auto value = trimmed(line.substr(colon + 1));
            // Only the leading digits count: "1800Mhz *" is cut at the "M" and gives 1800.
            if (auto mhz = parseWholeNumber<std::uint64_t>(value.substr(0, value.find_first_not_of("0123456789")));
                mhz && *mhz > 0)
                table.push_back(static_cast<double>(*mhz));
        }
        // These levels return at once, before the set below could sort them and merge equal ones.
        if (!table.empty()) return table;
    }
    // The set yields ascending clocks and merges duplicates, for instance when the efficient clock
    // equals the lowest.
    std::set<double> clocks;
    // i915: the lowest, efficient and highest clocks.
    for (const char* file : {"/gt_RPn_freq_mhz", "/gt_RP1_freq_mhz", "/gt_RP0_freq_mhz"})
        if (auto mhz = positiveMHz(root.readUInt(path + file))) clocks.insert(*mhz);
    // xe: the same for its first tile's first GT.
    const std::string xe = device + "/tile0/gt0/freq0";
    for (const char* file : {"/rpn_freq", "/rpe_freq", "/rp0_freq"})
        if (auto mhz = positiveMHz(root.readUInt(xe + file))) clocks.insert(*mhz);
    if (clocks.empty()) {
        // Only the upper limit, which a user may have lowered.
        for (const std::string& file : {path + "/gt_max_freq_mhz", xe + "/max_freq"})
            if (auto mhz = positiveMHz(root.readUInt(file))) clocks.insert(*mhz);
    }
    // The devfreq files are in Hz and are used only when the i915 and xe files gave nothing. The
    // full list is preferred; the maximum alone makes a table of one entry.
    if (auto folder = devfreq(root, device); folder && clocks.empty()) {
        if (auto list = root.readLine(*folder + "/available_frequencies"))
            for (auto piece : splitWhitespace(*list))
                if (auto mhz = positiveMHz(parseWholeNumber<std::uint64_t>(piece), 1e6)) clocks.insert(*mhz);
        if (clocks.empty())
            if (auto mhz = positiveMHz(root.readUInt(*folder + "/max_freq"), 1e6)) clocks.insert(*mhz);
    }
    if (clocks.empty() && !deviceTreeNode.empty()) {
        const std::string node = "/proc/device-tree" + deviceTreeNode;
        // The GPU's node holds only a phandle to its operating-point table. Each child of that
        // table is one level with its own "opp-hz"; entries without a readable one are passed
        // over.
        if (auto phandle = registryInt(root, node + "/operating-points-v2"))
            if (auto table = nodeOfPhandle(root, deviceTreeNode, *phandle))
                for (const auto& point : root.list(*table))
                    if (auto mhz = positiveMHz(deviceTreeNumber(root, *table + "/" + point + "/opp-hz"), 1e6))
                        clocks.insert(*mhz);
    }
    return {clocks.begin(), clocks.end()};
}

std::optional<double> GPUCard::currentMHz(const FileSystemRoot& root) const {
    const std::string device = path + "/device";
    if (auto levels = root.readText(device + "/pp_dpm_sclk", 64 * 1024)) {
        for (auto line : split(*levels, '\n')) {
            // Only the marked line counts, and its label is not checked: "S: 19Mhz *" gives 19, a
            // clock that frequencyTable leaves out. With no marked line the search goes on to the
            // other drivers' files.
            if (line.find('*') == std::string_view::npos) continue;
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            auto value = trimmed(line.substr(colon + 1));
            return positiveMHz(parseWholeNumber<std::uint64_t>(value.substr(0, value.find_first_not_of("0123456789"))));
        }
    }
    // i915 and xe: the clock the hardware runs at, 0 while the GPU sleeps;
    // only a driver without it falls back to the requested clock.
    const std::string xe = device + "/tile0/gt0/freq0";
    for (const auto& [actual, requested] : {std::pair{path + "/gt_act_freq_mhz", path + "/gt_cur_freq_mhz"},
                                            std::pair{xe + "/act_freq", xe + "/cur_freq"}}) {
        // A readable file ends the search even when it holds 0: an actual clock of 0 beside a
        // requested 300 gives nothing, not 300.
        if (auto mhz = root.readUInt(actual)) return positiveMHz(mhz);
        if (auto mhz = root.readUInt(requested)) return positiveMHz(mhz);
    }
    if (auto folder = devfreq(root, device)) return positiveMHz(root.readUInt(*folder + "/cur_freq"), 1e6);
    return std::nullopt;
}

std::optional<double> GPUCard::busyShare(const FileSystemRoot& root) const {
    auto busy = root.readInt(path + "/device/gpu_busy_percent");
    // A figure outside 0 to 100 is refused rather than clamped; 37 becomes 0.37.
    if (!busy || *busy < 0 || *busy > 100) return std::nullopt;
    return static_cast<double>(*busy) / 100.0;
}

std::optional<std::uint64_t> GPUCard::memoryUsed(const FileSystemRoot& root) const {
    auto vram = root.readUInt(path + "/device/mem_info_vram_used");
    auto gtt = root.readUInt(path + "/device/mem_info_gtt_used");
    // One missing counter counts as 0, but with both missing the result is absent, so unknown is
    // not mistaken for empty.
    if (!vram && !gtt) return std::nullopt;
    return vram.value_or(0) + gtt.value_or(0);
}

bool GPUCard::serves(const DrmFile& file) const {
    // The PCI slot names the device where the driver gives it; otherwise the
    // device node the descriptor was opened on, else the driver's name.
    if (!file.client.device.empty() && !pciSlot.empty()) return file.client.device == pciSlot;
    if (std::find(nodes.begin(), nodes.end(), file.node) != nodes.end()) return true;
    // A driver name alone is the weakest evidence, so it counts only for a client that gave no
    // device of its own.
    return !driver.empty() && file.client.driver == driver && file.client.device.empty();
}

} // namespace tavrick
