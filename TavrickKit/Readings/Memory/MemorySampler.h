#pragma once

#include "Readings/Memory/MemoryReading.h"
#include "Support/FileSystemRoot.h"
#include "Support/KeptFile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

namespace tavrick {

// Memory use, pressure and paging rates, from /proc/meminfo, /proc/vmstat,
// /proc/pressure/memory and the zram devices.
//
// How the kernel's figures map onto the reading, all from one read of
// /proc/meminfo (MemTotal moves: a balloon driver, memory hot-plugged, a
// container's limit changed):
//   total        MemTotal, as `free` shows it
//   used         MemTotal - MemAvailable: memory that cannot be had without
//                swapping, the figure `free` and the desktop's own monitors
//                call used. Without MemAvailable (kernels before 3.14), or
//                with one above MemTotal (a container's figures mixed with
//                the host's), MemFree stands for it, as in `free`.
//   app          AnonPages + Shmem: memory programs own that can only go to
//                swap (shared memory and tmpfs included; Linux books them as
//                cache, but dropping them is not possible)
//   compressed   Zswap (the compressed pool) plus the mem_used_total of every
//                zram device: memory holding compressed pages
//   wired        used - app - compressed: the kernel's share (unreclaimable
//                slab, stacks, page tables, and what MemAvailable holds back)
//   Where app and compressed claim more than used (the figures come from
//   different lines and files), app is cut to used and compressed to what
//   is left, so that app + wired + compressed is always used.
//   cachedFiles  Buffers + Cached - Shmem + SReclaimable: file contents and
//                the kernel's reclaimable caches, dropped under pressure
//   free         MemFree
//   swapTotal    SwapTotal; swapUsed SwapTotal - SwapFree
//   available    MemAvailable (or what stands for it) / MemTotal
//   pressure     from the memory pressure stall information over the last
//                10 s: critical when every task stalled on memory for at
//                least 10 % of the time ("full") or some task for at least
//                40 %; warning when some task stalled for at least 10 %;
//                normal otherwise; absent without pressure information
// Rates, in pages per second: page-ins and page-outs from pgpgin and pgpgout
// (the kernel counts them in KiB of block I/O, converted to pages), swap-ins
// and swap-outs from pswpin and pswpout, compressions and decompressions from
// zswpout and zswpin.
class MemorySampler {
public:
    // The cumulative page counters behind the rates.
    struct Counters {
        std::uint64_t pageIns = 0;
        std::uint64_t pageOuts = 0;
        std::uint64_t swapIns = 0;
        std::uint64_t swapOuts = 0;
        std::uint64_t compressions = 0;
        std::uint64_t decompressions = 0;
        bool operator==(const Counters&) const = default;
    };

    explicit MemorySampler(FileSystemRoot root)
        : root_(std::move(root)),
          meminfoFile_(root_, "/proc/meminfo"),
          vmstatFile_(root_, "/proc/vmstat"),
          pressureFile_(root_, "/proc/pressure/memory") {}
    ~MemorySampler();
    MemorySampler(const MemorySampler&) = delete;
    MemorySampler& operator=(const MemorySampler&) = delete;

    // `seconds` is the time since the previous memory read (0 on the first).
    // Nothing when the memory statistics cannot be read; the previous
    // counters are then kept.
    std::optional<MemoryReading> read(double seconds);

    // The level for a pressure stall file's text; nothing when it does not parse.
    static std::optional<MemoryPressure> pressureLevel(std::string_view psi);
    // "Key:   value kB" (or "key value") lines as a map of numbers, the unit
    // dropped; only the keys in `wanted` when it is not empty.
    static std::map<std::string, std::uint64_t, std::less<>> parseFields(
        std::string_view text, std::initializer_list<std::string_view> wanted = {});

private:
    // The names of the zram devices, and the memory all of them use.
    std::vector<std::string> zramDevices();
    std::uint64_t zramInUse();

    FileSystemRoot root_;
    std::optional<Counters> previous_;
    // Read on every sample through descriptors kept open.
    KeptFile meminfoFile_;
    KeptFile vmstatFile_;
    KeptFile pressureFile_;
    // This machine's block device folder, kept open between reads.
    DIR* blockFolder_ = nullptr;
    std::map<std::string, KeptFile, std::less<>> zramFiles_;
};

} // namespace tavrick
