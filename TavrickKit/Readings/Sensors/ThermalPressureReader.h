#pragma once

#include "Support/FileSystemRoot.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The machine's thermal-pressure level, 0 (nominal) to 4 (sleeping), from
// the kernel's thermal zones and cooling devices:
//   4 sleeping  a zone at or above a "critical" trip point
//   3 trapping  a zone at or above a "hot" trip point
//   2 heavy     a throttling device at half its range or more
//   1 moderate  a zone at or above a "passive" trip point, or a throttling
//               device engaged at all
//   0 nominal   none of these
// Throttling devices are the cooling devices other than fans (which run
// without the machine being held back) and fixed offsets set at boot.
class ThermalPressureReader {
public:
    // Nothing when the machine has no thermal zone and no cooling device.
    static std::unique_ptr<ThermalPressureReader> create(const FileSystemRoot& root);

    // The current level; nothing when no zone and no device can be read.
    std::optional<int> state() const;

private:
    ThermalPressureReader(FileSystemRoot root, std::vector<std::string> zones, std::vector<std::string> devices)
        : root_(std::move(root)), zones_(std::move(zones)), devices_(std::move(devices)) {}
    FileSystemRoot root_;
    std::vector<std::string> zones_;
    std::vector<std::string> devices_;
};

} // namespace tavrick
