#pragma once

#include "Readings/Processes/ProcessesReading.h"
#include "Readings/Processes/RawProcessUsage.h"
#include "Support/Clock.h"
#include "Support/FileSystemRoot.h"
#include "Support/KeptFile.h"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct tavrick_proc_stat;
struct tavrick_proc_schedstat;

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
        // Whether `read` and `written` were read: another user's disk
        // counters are closed to an unprivileged reader.
        bool hasDisk = true;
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
    ~ProcessSampler();
    ProcessSampler(const ProcessSampler&) = delete;
    ProcessSampler& operator=(const ProcessSampler&) = delete;

    // Whether processes that cannot be read are filled in from `ps`.
    bool fillFromPS = true;

    // Whether each process's stat and io stay open between reads (read
    // again from their start each tick, which costs the kernel far less
    // than opening them, though each open file holds a page of kernel
    // memory). Unset: on the kernel's proc file system, where a kept
    // descriptor always reads the current figures, for reads that come at
    // most `keepingInterval` seconds apart.
    std::optional<bool> keepDescriptors;
    static constexpr double keepingInterval = 10;
    // Descriptors kept across every sampler of this program: at most this
    // many; past it processes are read by opening their files each time.
    // Worked out at the first read that keeps any, after raising the soft
    // limit of open files towards the hard one when it is low.
    static std::int64_t descriptorBudget();
    // Whether the process records of this system carry energy; Linux keeps
    // none per process, so the rows never have watts here.
    static bool measuresEnergy();
    // Descriptors kept now by every sampler of this program.
    static std::int64_t descriptorsHeld();

    // `seconds` is the time since the caller's previous process read (0 or
    // less gives no rates); `privileged` are the helper's rows by pid.
    // Nothing only when the process list is empty.
    //
    // Every process whose stat the proc folder shows gets an exact row,
    // whoever owns it: CPU time, threads and start from its stat, memory
    // from its status, disk bytes from its io where that is open to this
    // reader (else from the helper's row, else absent). Only processes the
    // folder hides (hidepid) are left to the helper's rows and to `ps`.
    // Per process and tick that is two small reads (stat and io); the
    // memory and the executable are read again only when the stat moved
    // (the memory from statm while no swap is in use, else from status).
    // A single-threaded process that has not run since the last read (its
    // schedstat has not moved) keeps its CPU time, threads and disk bytes:
    // only its memory is read again, from statm.
    std::optional<ProcessesReading> read(double seconds,
                                         const std::optional<std::map<std::int32_t, RawProcessUsage>>& privileged);

    // ---- lookups that keep no state ----------------------------------------

    // The pids of /proc, in ascending order.
    static std::vector<std::int32_t> listPIDs(const FileSystemRoot& root);
    // The process's counters, from the shim's resource-usage reader (which
    // reads /proc under `root`), and its thread count from /proc/PID/stat;
    // nothing when the counters cannot be read (the process is gone, or
    // belongs to another user whose I/O counters only root may read).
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
    // The figures of /proc/PID/stat that move whenever the process runs,
    // faults a page in or changes its mappings.
    struct Activity {
        std::uint64_t start = 0;
        std::uint64_t userTime = 0;
        std::uint64_t systemTime = 0;
        std::uint64_t minorFaults = 0;
        std::uint64_t majorFaults = 0;
        std::uint64_t virtualSize = 0;
        std::int64_t residentPages = 0;
        std::int32_t threads = 0;
        bool operator==(const Activity&) const = default;
    };
    // What was read of a process whose stat was readable, kept while its
    // stat stays the same.
    struct Sighting {
        Activity activity;
        std::uint64_t footprint = 0;
        // The statm figures the footprint was last checked against (size,
        // resident and shared pages), when statm was read.
        std::optional<std::array<std::uint64_t, 3>> pages;
        ImageID image{};
        std::optional<std::uint32_t> uid;
        // False once its io refused this reader; tried again when the stat moves.
        bool diskReadable = true;
    };
    // A descriptor of one of a process's proc files, kept between reads and
    // closed with the entry that holds it.
    class HeldFile {
    public:
        HeldFile() = default;
        explicit HeldFile(int fd);
        HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        HeldFile& operator=(HeldFile&& other) noexcept;
        HeldFile(const HeldFile&) = delete;
        HeldFile& operator=(const HeldFile&) = delete;
        // Most are empty by now (moved on to the next read's entry).
        ~HeldFile() {
            if (fd_ >= 0) reset();
        }
        int fd() const { return fd_; }
        explicit operator bool() const { return fd_ >= 0; }
        void reset();

    private:
        int fd_ = -1;
    };
    // One process of the previous read, in pid order.
    struct Tracked {
        Key key;
        // Its stat and io, kept open on the kernel's proc file system while
        // the descriptor budget allows.
        HeldFile stat;
        HeldFile io;
        // Kept for a single-threaded process: its schedstat, whose figures
        // show whether it ran at all since the last read, and its statm.
        HeldFile schedstat;
        HeldFile statm;
        // The schedstat figures read this time (run time, wait, runs), and
        // whether they vouch for the process: read just before a stat that
        // showed one thread off every CPU, or equal to figures that did.
        std::optional<std::array<std::uint64_t, 3>> runs;
        bool runsVouch = false;
        // Whether nothing showed it ran since the read before (its stat, and
        // its schedstat where read, unmoved).
        bool still = false;
        std::optional<Sighting> sighting;
        // Set when the process was measured exactly.
        std::optional<Counters> counters;
        std::optional<Identity> identity;
    };
    // Name and path of a row filled from `ps`, looked up when `ps` ran.
    struct EstimatedName {
        std::string name;
        std::optional<std::string> path;
    };

    std::vector<std::int32_t> listed();
    // Whether /proc/swaps lists no swap in use, so that no process has
    // memory swapped out.
    bool noSwapInUse();
    // Reads the process's stat through its kept descriptor when there is
    // one that still answers for the same process, else opens it (keeping
    // it when allowed). 0 or -1 with errno as tavrick_proc_read_stat.
    // `kept` tells whether the descriptor kept for the same process answered.
    int readStat(std::int32_t pid, Tracked* old, Tracked& now, tavrick_proc_stat& out, bool& kept);
    // The schedstat figures of a process seen with one thread, through its
    // kept schedstat (opened now when it has none); nothing when it cannot
    // be read or descriptors are not kept.
    std::optional<std::array<std::uint64_t, 3>> readRuns(std::int32_t pid, Tracked& old, Tracked& now);
    // For a process that has not run since the last read: its memory read
    // again from statm (and status, with swap in use, when statm moved)
    // into `sighting`. False when a file cannot be read.
    bool refreshQuietMemory(std::int32_t pid, Tracked& old, Tracked& now, bool swapless, Sighting& sighting);
    // Reads io the same way, through the descriptor that came with a stat
    // read for the same process, when there is one.
    int readDiskIO(std::int32_t pid, Tracked& now, Counters& counters);
    // A descriptor of the process's file to keep (empty, with errno set,
    // when it cannot be opened); nothing when descriptors are not kept here
    // or the budget is spent.
    std::optional<HeldFile> holdFile(std::int32_t pid, const char* file);
    Identity makeIdentity(std::int32_t pid, const ImageID& image, std::optional<std::uint32_t> knownUID,
                          std::map<std::string, std::optional<std::int32_t>>& scopeLeaders) const;

    FileSystemRoot root_;
    Environment environment_;
    // The proc folder, opened at the first read that finds it.
    int proc_ = -1;
    bool procfs_ = false;
    // False once the kernel shows it keeps no schedstat figures.
    bool runFiguresKept_ = true;
    // Whether the current read keeps descriptors.
    bool keeping_ = false;
    std::vector<Tracked> tracked_;
    // Empty, holding its memory for the next read's list.
    std::vector<Tracked> spareTracked_;
    std::map<std::int32_t, std::uint64_t> previousGPU_;
    std::optional<std::uint64_t> previousRead_;
    std::map<std::int32_t, PSRow> psRows_;
    std::optional<double> psReadAt_;
    std::map<std::int32_t, EstimatedName> estimatedNames_;
    std::vector<char> listing_;
    KeptFile swaps_;
};

} // namespace tavrick
