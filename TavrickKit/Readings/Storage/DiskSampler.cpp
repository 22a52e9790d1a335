#include "Readings/Storage/DiskSampler.h"

#include "Readings/Platform/Registry.h"
#include "Readings/Storage/BlockDevices.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <charconv>
#include <limits>

namespace tavrick {

namespace {

// The kernel counts disk traffic in 512-byte sectors whatever the device's
// own block size.
constexpr std::uint64_t sectorSize = 512;
constexpr std::uint64_t nanosecondsPerMillisecond = 1'000'000;

std::optional<std::uint64_t> number(std::string_view text) {
    return parseWholeNumber<std::uint64_t>(text);
}

// current − previous, 0 when the counter went back.
std::uint64_t delta(std::uint64_t current, std::uint64_t previous) {
    return current >= previous ? current - previous : 0;
}

// The time spent between two reads; nothing when either read lacks it or
// the counter went back. The kernel prints these counters as 32-bit
// milliseconds, so they wrap after about 49.7 days of busy time, and a
// latency of 0 over such a step would be made up.
std::optional<std::uint64_t> timeDelta(const std::optional<std::uint64_t>& current,
                                       const std::optional<std::uint64_t>& previous) {
    if (!current || !previous || *current < *previous) return std::nullopt;
    return *current - *previous;
}

// mmcblk0boot0, mmcblk0boot1 and mmcblk0rpmb are hardware areas of an eMMC
// chip, listed beside the chip's user area: not disks of their own.
bool isHardwareArea(std::string_view name) {
    if (!startsWith(name, "mmcblk")) return false;
    return name.find("boot") != std::string_view::npos || endsWith(name, "rpmb");
}

} // namespace

std::map<std::string, DiskSampler::Counters> DiskSampler::parseStatistics(std::string_view text) {
    // major minor name reads merged sectors ms writes merged sectors ms ...
    std::map<std::string, Counters> out;
    for (auto line : split(text, '\n')) {
        auto f = splitWhitespace(line);
        if (f.size() < 10) continue;
        auto reads = number(f[3]);
        auto sectorsRead = number(f[5]);
        auto writes = number(f[7]);
        auto sectorsWritten = number(f[9]);
        if (!reads || !sectorsRead || !writes || !sectorsWritten) continue;
        Counters c;
        c.reads = *reads;
        c.writes = *writes;
        c.bytesRead = *sectorsRead * sectorSize;
        c.bytesWritten = *sectorsWritten * sectorSize;
        auto nanoseconds = [](std::optional<std::uint64_t> ms) -> std::optional<std::uint64_t> {
            if (!ms || *ms > std::numeric_limits<std::uint64_t>::max() / nanosecondsPerMillisecond) return std::nullopt;
            return *ms * nanosecondsPerMillisecond;
        };
        c.readTime = nanoseconds(number(f[6]));
        if (f.size() > 10) c.writeTime = nanoseconds(number(f[10]));
        out[std::string(f[2])] = c;
    }
    return out;
}

std::vector<DiskSampler::Disk> DiskSampler::resolveDisks(const FileSystemRoot& root) {
    std::vector<Disk> disks;
    for (const auto& bsdName : root.list("/sys/block")) {
        // Loop, zram, device-mapper and md devices are the kernel's own
        // make-up over other storage: never sampled.
        if (blockdevices::isVirtual(root, bsdName)) continue;
        if (isHardwareArea(bsdName)) continue;
        const std::string folder = "/sys/block/" + bsdName;
        // Paths of a multipath drive hidden behind their shared device.
        if (root.readInt(folder + "/hidden").value_or(0) == 1) continue;
        // An empty card reader or optical drive: no medium, nothing to sample.
        auto size = root.readUInt(folder + "/size");
        if (!size || *size == 0) continue;

        Disk disk;
        disk.bsdName = bsdName;
        if (auto model = registryString(root, folder + "/device/model"))
            disk.name = blockdevices::trimmedBlanks(*model);
        else if (auto cardName = registryString(root, folder + "/device/name"))
            disk.name = blockdevices::trimmedBlanks(*cardName);
        disk.isExternal = blockdevices::isExternal(root, bsdName);
        disks.push_back(std::move(disk));
    }
    return disks;
}

std::vector<DiskReading> DiskSampler::read(double seconds, double now) {
    if (!resolvedAt_ || now < *resolvedAt_ || now - *resolvedAt_ >= resolveInterval) {
        disks_ = resolveDisks(root_);
        resolvedAt_ = now;
    }

    std::map<std::string, Counters> statistics;
    if (auto text = diskstats_.read()) statistics = parseStatistics(*text);

    std::map<std::string, Counters> current;
    std::vector<DiskReading> readings;
    for (const auto& disk : disks_) {
        auto it = statistics.find(disk.bsdName);
        if (it == statistics.end()) continue;
        const Counters& counters = it->second;
        current[disk.bsdName] = counters;

        auto before = previous_.find(disk.bsdName);
        if (before == previous_.end() || !(seconds > 0)) continue;
        const Counters& then = before->second;

        const auto reads = delta(counters.reads, then.reads);
        const auto writes = delta(counters.writes, then.writes);
        DiskReading r;
        r.id = disk.bsdName;
        r.name = disk.name;
        r.isExternal = disk.isExternal;
        r.readBytesPerSecond = static_cast<double>(delta(counters.bytesRead, then.bytesRead)) / seconds;
        r.writeBytesPerSecond = static_cast<double>(delta(counters.bytesWritten, then.bytesWritten)) / seconds;
        r.readsPerSecond = static_cast<double>(reads) / seconds;
        r.writesPerSecond = static_cast<double>(writes) / seconds;
        // A disk that keeps no time for its operations has no latency, not a
        // latency of 0.
        if (reads > 0)
            if (auto time = timeDelta(counters.readTime, then.readTime))
                r.readLatency = static_cast<double>(*time) / static_cast<double>(reads) / 1e9;
        if (writes > 0)
            if (auto time = timeDelta(counters.writeTime, then.writeTime))
                r.writeLatency = static_cast<double>(*time) / static_cast<double>(writes) / 1e9;
        r.bytesRead = counters.bytesRead;
        r.bytesWritten = counters.bytesWritten;
        readings.push_back(std::move(r));
    }
    previous_ = std::move(current);
    return readings;
}

} // namespace tavrick
