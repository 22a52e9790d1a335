#pragma once

#include "Support/FileSystemRoot.h"
#include "Support/KeptFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

    // A file's first line without surrounding white space, through a
    // descriptor kept open from one read to the next (every file here is
    // read on every sample). The view lasts until that file's next read.
    std::optional<std::string_view> line(const std::string& path) const;
    std::optional<std::int64_t> number(const std::string& path) const;
    // A zone's trip points ("…/trip_point_0"): they come with the zone, so
    // its folder is listed until it shows some, then no more.
    const std::vector<std::string>& trips(const std::string& zone) const;

    FileSystemRoot root_;
    std::vector<std::string> zones_;
    std::vector<std::string> devices_;
    mutable std::map<std::string, KeptFile, std::less<>> files_;
    mutable std::map<std::string, std::vector<std::string>, std::less<>> trips_;
};

} // namespace tavrick
