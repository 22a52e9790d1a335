#pragma once

#include "ProcessesReading.h"
#include "RawProcessUsage.h"
#include "Support/Clock.h"
#include "Support/FileSystemRoot.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// Measures every process over the interval since its previous read: CPU
// share, memory, disk rates, GPU share, threads and identity. Rows are exact
// when read from the process's own counters (/proc, or the helper's rows for
// processes of other users) and estimated when taken from `ps`. Used from one
// thread at a time; the static lookups may run anywhere.
class ProcessSampler {
public:
    struct Key {
        std::int32_t pid = 0;
        // Start time, so a reused pid is another process.
        std::uint64_t start = 0;
        auto operator<=>(const Key&) const = default;
    };

    // Cumulative over the process's life.
    struct Counters {
        std::uint64_t cpu = 0; // nanoseconds
        std::uint64_t read = 0;
        std::uint64_t written = 0;
        std::uint64_t energy = 0;
        std::uint64_t wakeups = 0;
    };

    struct Identity {
        std::string name;
        std::optional<std::string> path;
        std::optional<std::int32_t> responsible;
        std::optional<std::uint32_t> uid;
        ImageID image{};
    };

    // One line of `ps`: CPU as a fraction of one core, resident bytes, user.
    struct PSRow {
        double cpu = 0;
        std::uint64_t rss = 0;
        std::uint32_t uid = 0;
        bool operator==(const PSRow&) const = default;
    };

    using ToolRun = std::function<std::optional<std::string>(const std::string&, const std::vector<std::string>&)>;

    struct Environment {
        // The wall clock for start dates; its monotonic clock (the boot-time
        // clock, the one the kernel dates process starts by) for everything else.
        std::shared_ptr<const Clock> clock;
        // Runs `ps`; the tool runner with a deadline when empty.
        ToolRun runTool;
        // Accumulated GPU time per process, nanoseconds; the DRM clients'
        // times when empty.
        std::function<std::map<std::int32_t, std::uint64_t>()> gpuTimes;
    };

    static constexpr const char* psPath = "/bin/ps";
    static const std::vector<std::string>& psArguments();
    // Seconds between two runs of `ps`.
    static constexpr double psInterval = 5;

    explicit ProcessSampler(FileSystemRoot root, Environment environment = {});

    // Whether processes that cannot be read are filled in from `ps`.
    bool fillFromPS = true;

    // `seconds` is the time since the caller's previous process read (0 or
    // less gives no rates); `privileged` are the helper's rows by pid.
    // Nothing only when the process list is empty.
    std::optional<ProcessesReading> read(double seconds,
                                         const std::optional<std::map<std::int32_t, RawProcessUsage>>& privileged);

    // ---- lookups that keep no state ----------------------------------------

    // The pids of /proc, in ascending order.
    static std::vector<std::int32_t> listPIDs(const FileSystemRoot& root);
    // The process's counters, from the shim's resource-usage reader (which
    // reads /proc under the shim's root), and its thread count from
    // /proc/PID/stat; nothing when the counters cannot be read (the process
    // is gone, or belongs to another user whose I/O counters only root may read).
    static std::optional<RawProcessUsage> rawUsage(const FileSystemRoot& root, std::int32_t pid);
    // The first process (earliest started) of the systemd app scope or app
    // service ("app-*.scope", "app-*.service") the process runs in; nothing
    // outside one, or when that is the process itself.
    static std::optional<std::int32_t> responsible(const FileSystemRoot& root, std::int32_t pid);
    // The executable's path (" (deleted)" dropped), cleaned for display.
    static std::optional<std::string> path(const FileSystemRoot& root, std::int32_t pid);
    // The kernel's name of the process (at most 15 bytes; completed from the
    // command line's program name when it was cut short), cleaned for display.
    static std::optional<std::string> shortName(const FileSystemRoot& root, std::int32_t pid);
    // The effective user of the process.
    static std::optional<std::uint32_t> uid(const FileSystemRoot& root, std::int32_t pid);
    // The last non-empty component of `path`, else `fallback`, else "(unknown)".
    static std::string executableName(const std::optional<std::string>& path,
                                      const std::optional<std::string>& fallback);
    // The rows of `ps -axo pid=,pcpu=,rss=,uid=`; lines that do not parse are skipped.
    static std::map<std::int32_t, PSRow> parsePS(std::string_view text);

    const std::map<std::int32_t, PSRow>& psRows() const { return psRows_; }

private:
    // The figures of /proc/PID/stat that move whenever the process runs.
    struct Activity {
        std::uint64_t start = 0;
        std::uint64_t userTicks = 0;
        std::uint64_t systemTicks = 0;
        std::uint64_t minorFaults = 0;
        std::uint64_t majorFaults = 0;
        std::uint64_t virtualSize = 0;
        std::int64_t residentPages = 0;
        std::int32_t threads = 0;
        bool operator==(const Activity&) const = default;
    };
    struct Sighting {
        Activity activity;
        // Absent when the process could not be read.
        std::optional<RawProcessUsage> usage;
    };

    static std::optional<Activity> readActivity(const FileSystemRoot& root, std::int32_t pid);
    // The shim's resource usage of the process, with the thread count.
    static std::optional<RawProcessUsage> usage(std::int32_t pid, const std::optional<Activity>& activity);

    const Identity& identity(std::int32_t pid, std::uint64_t start, const ImageID& image,
                             std::map<std::string, std::optional<std::int32_t>>& scopeLeaders);

    FileSystemRoot root_;
    Environment environment_;
    std::map<Key, Counters> previous_;
    std::map<std::int32_t, std::uint64_t> previousGPU_;
    std::map<Key, Identity> identities_;
    std::optional<std::uint64_t> previousRead_;
    std::map<std::int32_t, PSRow> psRows_;
    std::optional<double> psReadAt_;
    // What each process's stat said at the previous read, and what was read of it.
    std::map<std::int32_t, Sighting> sightings_;
};

} // namespace tavrick
