#pragma once

#include "Readings/Storage/DiskReading.h"
#include "Support/FileSystemRoot.h"
#include "Support/KeptFile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// Throughput of each physical disk: the kernel's cumulative block-device
// statistics (/proc/diskstats) turned into rates per tick. The list of disks
// comes from /sys/block and is refreshed at most every 30 s.
class DiskSampler {
public:
    static constexpr double resolveInterval = 30;

    struct Disk {
        // The kernel's name of the whole disk; the reading's id.
        std::string bsdName;
        std::optional<std::string> name;
        bool isExternal = false;
        bool operator==(const Disk&) const = default;
    };

    // Cumulative counters of one disk. The times are absent when the kernel's
    // line does not carry them.
    struct Counters {
        std::uint64_t bytesRead = 0;
        std::uint64_t bytesWritten = 0;
        std::uint64_t reads = 0;
        std::uint64_t writes = 0;
        // Nanoseconds.
        std::optional<std::uint64_t> readTime;
        std::optional<std::uint64_t> writeTime;
        bool operator==(const Counters&) const = default;
    };

    explicit DiskSampler(FileSystemRoot root) : root_(std::move(root)), diskstats_(root_, "/proc/diskstats") {}

    // `seconds` since the previous disk read (0 on the first); `now` on the
    // monotonic clock. The first read only stores counters and returns an
    // empty list; so does a read with `seconds` 0 or less.
    std::vector<DiskReading> read(double seconds, double now);

    const std::vector<Disk>& disks() const { return disks_; }

    // The counters of every line of a /proc/diskstats text, by device name.
    // A line without the read and write counts and sectors is left out.
    static std::map<std::string, Counters> parseStatistics(std::string_view text);

    // The physical whole disks with a medium, in /sys/block order.
    static std::vector<Disk> resolveDisks(const FileSystemRoot& root);

private:
    FileSystemRoot root_;
    std::vector<Disk> disks_;
    std::optional<double> resolvedAt_;
    std::map<std::string, Counters> previous_;
    // Read on every sample through a descriptor kept open.
    KeptFile diskstats_;
};

} // namespace tavrick
