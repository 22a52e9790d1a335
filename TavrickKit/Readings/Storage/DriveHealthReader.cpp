/*
 * Builds one health record for each NVMe controller whose log the given source can fetch. The
 * controllers are listed from sysfs and put in number order, then each log is fetched, an identity
 * is chosen from the controller's block devices or model, and record() converts the raw log into
 * the units of DriveHealth. The shorter read() supplies the shim's command as the source and
 * leaves the rest to the other.
 */
#include "Readings/Storage/DriveHealthReader.h"

#include "Readings/Platform/Registry.h"
#include "Readings/Storage/BlockDevices.h"
#include "Support/Log.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

namespace tavrick {

namespace {

// The number after a prefix ("nvme12" → 12), when the rest is all digits.
std::optional<unsigned long> numberAfter(std::string_view name, std::string_view prefix) {
    // A bare prefix is refused here, which also makes sure that digits.front() below has a
    // character to look at.
    if (!startsWith(name, prefix) || name.size() == prefix.size()) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    // Digits only: no sign and no space belong in a device's name.
    if (digits.front() < '0' || digits.front() > '9') return std::nullopt;
    const auto value = parseDecimalInteger(digits);
    if (!value) return std::nullopt;
    return static_cast<unsigned long>(*value);
}

// "nvme0n1": a namespace's block device, as opposed to "nvme0c0n1", a path of
// a multipath namespace.
bool isNamespaceDevice(std::string_view name) {
    if (!startsWith(name, "nvme")) return false;
    // The search starts at 4 to pass over the "n" of "nvme" itself. "nvme0n1" splits into "nvme0"
    // and "n1"; "nvme0c0n1" gives "nvme0c0", whose rest is not all digits.
    auto n = name.find('n', 4);
    if (n == std::string_view::npos) return false;
    return numberAfter(name.substr(0, n), "nvme") && numberAfter(name.substr(n), "n");
}

// Names ending in numbers sorted by those numbers (nvme2 before nvme10).
bool naturalLess(const std::string& a, const std::string& b) {
    auto key = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
        std::string_view number(s.data() + digits, s.size() - digits);
        while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
        // With leading zeros gone, the number with fewer digits is the smaller, so ("nvme", 1,
        // "2") sorts before ("nvme", 2, "10") without a conversion that could overflow. The full
        // name comes last to order "nvme1" and "nvme01".
        return std::make_tuple(s.substr(0, digits), number.size(), std::string(number), s);
    };
    return key(a) < key(b);
}

} // namespace

DriveHealth DriveHealthReader::record(const tavrick_nvme_smart& log, std::string id,
                                      std::optional<std::string> model) {
    DriveHealth d;
    d.id = std::move(id);
    d.model = std::move(model);
    d.used = log.percentage_used / 100.0;
    d.availableSpare = log.available_spare / 100.0;
    d.spareThreshold = log.available_spare_threshold / 100.0;
    d.hasWarning = log.critical_warning != 0;
    // The log gives kelvin: 300 becomes 26.85 °C.
    if (log.temperature != 0) d.temperature = log.temperature - 273.15;
    // A data unit is 1000 blocks of 512 bytes.
    d.bytesRead = log.data_units_read * 512000.0;
    d.bytesWritten = log.data_units_written * 512000.0;
    d.powerOnHours = log.power_on_hours;
    d.powerCycles = log.power_cycles;
    d.unsafeShutdowns = log.unsafe_shutdowns;
    d.mediaErrors = log.media_errors;
    return d;
}

std::vector<DriveHealth> DriveHealthReader::read(const FileSystemRoot& root, const LogSource& source) {
    std::vector<std::string> controllers;
    for (auto& name : root.list("/sys/class/nvme"))
        if (numberAfter(name, "nvme")) controllers.push_back(name);
    std::sort(controllers.begin(), controllers.end(), naturalLess);

    std::vector<DriveHealth> drives;
    std::map<std::string, int> uses;
    for (const auto& controller : controllers) {
        // Zeroed afresh for each controller, so no value carries over from the drive before.
        tavrick_nvme_smart log{};
        if (!source(controller, log)) {
            explainMissing(logSampling(), "drive health of " + controller,
                           "its health log could not be read (reading it needs CAP_SYS_ADMIN: the helper reads it)");
            continue;
        }

        const std::string folder = "/sys/class/nvme/" + controller;
        std::vector<std::string> namespaces;
        for (auto& child : root.list(folder))
            if (isNamespaceDevice(child)) namespaces.push_back(child);
        // Sorted because the first namespace becomes the record's id.
        std::sort(namespaces.begin(), namespaces.end(), naturalLess);

        std::optional<std::string> model;
        if (auto text = registryString(root, folder + "/model")) model = blockdevices::trimmedBlanks(*text);

        std::string id = !namespaces.empty() ? namespaces.front() : model ? *model : "disk";
        // Drives without a block device may share a model; every record keeps
        // an identity of its own.
        if (int n = ++uses[id]; n > 1) id += "#" + std::to_string(n);
        // The model is moved only now, after the id has taken its copy.
        drives.push_back(record(log, std::move(id), std::move(model)));
    }
    return drives;
}

std::vector<DriveHealth> DriveHealthReader::read(const FileSystemRoot& root) {
    return read(root, [&root](const std::string& controller, tavrick_nvme_smart& log) {
        return tavrick_nvme_health(root.root().c_str(), controller.c_str(), &log) == 1;
    });
}

} // namespace tavrick
