#include "Readings/Processes/ProcessSampler.h"

#include "Readings/GPU/GPUSampler.h"
#include "Shim/ProcessResourceUsage.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"
#include "Support/ToolRunner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace tavrick {

namespace {

// Linux counts no wake-ups per process: their rate stays absent rather than 0.
constexpr bool countsWakeups = false;

constexpr std::size_t nameLimit = 256;
constexpr std::size_t pathLimit = 4096;

std::string procPath(std::int32_t pid, std::string_view file) {
    std::string path = "/proc/" + std::to_string(pid);
    if (!file.empty()) {
        path += '/';
        path += file;
    }
    return path;
}

// A pid as /proc and cgroup.procs write it: digits only.
std::optional<std::int32_t> pidNumber(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    auto pid = parseWholeNumber<std::int32_t>(text);
    if (!pid || *pid <= 0) return std::nullopt;
    return pid;
}

// Text from the kernel about a process, safe to show and to encode.
std::string cleaned(std::string_view bytes, std::size_t limit) {
    return printable(utf8Repaired(bytes), static_cast<std::int64_t>(limit));
}

std::uint64_t guardedDifference(std::uint64_t current, std::uint64_t previous) {
    return current >= previous ? current - previous : 0;
}

double toSeconds(std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

// A stat state of a thread that is not on a CPU: asleep, waiting on the
// disk, idle, stopped, traced or parked. Not running ('R') and not ended.
bool offCPU(char state) {
    switch (state) {
    case 'S':
    case 'D':
    case 'I':
    case 'T':
    case 't':
    case 'P': return true;
    default: return false;
    }
}

// The pids of an open proc folder, ascending. getdents64 straight into a
// kept buffer: no entry is copied into a string. The kernel lists pids in
// ascending order, so the sort is a check that finds nothing to do.
std::vector<std::int32_t> pidsOf(int proc, std::vector<char>& buffer, std::size_t expected) {
    std::vector<std::int32_t> pids;
    if (proc < 0 || ::lseek(proc, 0, SEEK_SET) != 0) return pids;
    // Room for every entry at once (a pid's entry takes 24 to 32 bytes),
    // so a listing is one call with entries and one that finds the end.
    if (buffer.size() < 32768) buffer.resize(32768);
    pids.reserve(expected + expected / 8 + 16);
    while (true) {
        const ssize_t n = ::getdents64(proc, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            if (entry->d_reclen == 0) break;
            at += entry->d_reclen;
            if (auto pid = pidNumber(entry->d_name)) pids.push_back(*pid);
        }
        // A buffer the kernel (nearly) filled: the listing did not fit in
        // one call, so the next listing gets twice the room.
        if (static_cast<std::size_t>(n) + 512 > buffer.size() && buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
    }
    if (!std::is_sorted(pids.begin(), pids.end())) std::sort(pids.begin(), pids.end());
    return pids;
}

// ---- app scopes --------------------------------------------------------------

bool isAppUnit(std::string_view component) {
    return startsWith(component, "app-") && (endsWith(component, ".scope") || endsWith(component, ".service"));
}

// The folder of the app scope or app service the process runs in.
std::optional<std::string> appScopeFolder(const FileSystemRoot& root, std::int32_t pid) {
    auto text = root.readText(procPath(pid, "cgroup"), 64 * 1024);
    if (!text) return std::nullopt;
    std::optional<std::string_view> unified;
    std::optional<std::string_view> named;
    for (auto line : split(*text, '\n')) {
        if (startsWith(line, "0::")) unified = line.substr(3);
        else if (auto at = line.find(":name=systemd:"); at != std::string_view::npos)
            named = line.substr(at + 14);
    }
    // On a hybrid hierarchy systemd keeps its own tree; on a unified one the
    // single tree is it.
    std::string base;
    std::string_view path;
    if (named) {
        base = "/sys/fs/cgroup/systemd";
        path = *named;
    } else if (unified) {
        base = "/sys/fs/cgroup";
        path = *unified;
    } else {
        return std::nullopt;
    }
    auto components = split(path, '/');
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (components[i] == "..") return std::nullopt;
        if (isAppUnit(components[i])) last = i;
    }
    if (!last) return std::nullopt;
    std::string folder = base;
    for (std::size_t i = 0; i <= *last; ++i) {
        if (components[i].empty()) continue;
        folder += '/';
        folder += components[i];
    }
    return folder;
}

// The earliest started process in a cgroup folder and the folders below it.
std::optional<std::int32_t> firstProcessIn(const FileSystemRoot& root, int proc, const std::string& folder) {
    std::optional<std::pair<std::uint64_t, std::int32_t>> first;
    std::vector<std::pair<std::string, int>> pending{{folder, 0}};
    std::size_t visited = 0;
    while (!pending.empty() && visited < 4096) {
        auto [current, depth] = pending.back();
        pending.pop_back();
        ++visited;
        if (auto procs = root.readText(current + "/cgroup.procs", 1 << 20)) {
            for (auto line : split(*procs, '\n')) {
                auto member = pidNumber(trimmed(line));
                if (!member) continue;
                tavrick_proc_stat stat{};
                if (tavrick_proc_read_stat(proc, *member, &stat) != 0) continue;
                std::pair<std::uint64_t, std::int32_t> candidate{stat.start, *member};
                if (!first || candidate < *first) first = candidate;
            }
        }
        if (depth >= 8) continue;
        for (const auto& entry : root.list(current)) {
            const std::string child = current + "/" + entry;
            if (root.exists(child + "/cgroup.procs")) pending.emplace_back(child, depth + 1);
        }
    }
    if (!first) return std::nullopt;
    return first->second;
}

std::optional<std::int32_t> responsibleWith(const FileSystemRoot& root, int proc, std::int32_t pid,
                                            std::map<std::string, std::optional<std::int32_t>>* leaders) {
    auto folder = appScopeFolder(root, pid);
    if (!folder) return std::nullopt;
    std::optional<std::int32_t> leader;
    if (leaders) {
        auto it = leaders->find(*folder);
        if (it == leaders->end()) it = leaders->emplace(*folder, firstProcessIn(root, proc, *folder)).first;
        leader = it->second;
    } else {
        leader = firstProcessIn(root, proc, *folder);
    }
    if (!leader || *leader <= 0 || *leader == pid) return std::nullopt;
    return leader;
}

// ---- kept descriptors ----------------------------------------------------------

// Enough for the kept files (up to four each) of a few thousand processes.
constexpr std::int64_t wantedOpenFiles = 16384;

std::atomic<std::int64_t> heldDescriptors{0};

std::int64_t workOutBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const auto wanted = static_cast<rlim_t>(wantedOpenFiles);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
        if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const std::int64_t soft =
        limit.rlim_cur == RLIM_INFINITY ? wantedOpenFiles : static_cast<std::int64_t>(limit.rlim_cur);
    // The rest of the program keeps room: 1024 descriptors of a large
    // limit, three quarters of a small one.
    return soft >= 4096 ? std::min(soft - 1024, wantedOpenFiles) : soft / 4;
}

} // namespace

ProcessSampler::HeldFile::HeldFile(int fd) : fd_(fd) {
    if (fd_ >= 0) heldDescriptors.fetch_add(1, std::memory_order_relaxed);
}

ProcessSampler::HeldFile& ProcessSampler::HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void ProcessSampler::HeldFile::reset() {
    if (fd_ < 0) return;
    const int error = errno;
    ::close(fd_);
    errno = error;
    fd_ = -1;
    heldDescriptors.fetch_sub(1, std::memory_order_relaxed);
}

bool ProcessSampler::measuresEnergy() {
    return tavrick_rusage_flavor() == 6;
}

std::int64_t ProcessSampler::descriptorBudget() {
    static const std::int64_t budget = workOutBudget();
    return budget;
}

std::int64_t ProcessSampler::descriptorsHeld() { return heldDescriptors.load(std::memory_order_relaxed); }

std::optional<ProcessSampler::HeldFile> ProcessSampler::holdFile(std::int32_t pid, const char* file) {
    if (!keeping_ || heldDescriptors.load(std::memory_order_relaxed) >= descriptorBudget()) return std::nullopt;
    return HeldFile(tavrick_proc_open_file(proc_, pid, file));
}

int ProcessSampler::readStat(std::int32_t pid, Tracked* old, Tracked& now, tavrick_proc_stat& out, bool& kept) {
    kept = false;
    if (old && old->stat && keeping_) {
        // A descriptor answers for the process it was opened for: once that
        // one has ended it fails, even with its pid given to a new process.
        // The start time guards the rest.
        if (tavrick_proc_reread_stat(old->stat.fd(), &out) == 0 && out.start == old->key.start) {
            now.stat = std::move(old->stat);
            now.io = std::move(old->io);
            now.statm = std::move(old->statm);
            kept = true;
            return 0;
        }
        old->stat.reset();
        old->io.reset();
    }
    if (auto held = holdFile(pid, "stat")) {
        if (!*held) return -1;
        const int result = tavrick_proc_reread_stat(held->fd(), &out);
        if (result == 0) now.stat = std::move(*held);
        return result;
    }
    return tavrick_proc_read_stat(proc_, pid, &out);
}

std::optional<std::array<std::uint64_t, 3>> ProcessSampler::readRuns(std::int32_t pid, Tracked& old, Tracked& now) {
    if (!keeping_ || !runFiguresKept_) return std::nullopt;
    HeldFile file = std::move(old.schedstat);
    if (!file) {
        auto held = holdFile(pid, "schedstat");
        if (!held || !*held) return std::nullopt;
        file = std::move(*held);
    }
    tavrick_proc_schedstat figures{};
    if (tavrick_proc_reread_schedstat(file.fd(), &figures) != 0) return std::nullopt;
    now.schedstat = std::move(file);
    if (figures.runs == 0) {
        // Not yet put on a CPU, or a kernel that keeps no such figures and
        // shows zeros: then a process that has used CPU time tells, and
        // schedstat is not read again.
        if (old.counters && old.counters->cpu > 0) runFiguresKept_ = false;
        return std::nullopt;
    }
    return std::array<std::uint64_t, 3>{figures.run_time, figures.wait_time, figures.runs};
}

bool ProcessSampler::refreshQuietMemory(std::int32_t pid, Tracked& old, Tracked& now, bool swapless,
                                        Sighting& sighting) {
    HeldFile file = std::move(old.statm);
    if (!file) {
        auto held = holdFile(pid, "statm");
        if (!held || !*held) return false;
        file = std::move(*held);
    }
    tavrick_proc_statm pages{};
    if (tavrick_proc_reread_statm(file.fd(), &pages) != 0) return false;
    const std::uint64_t pageSize = tavrick_proc_page_size();
    if (pages.size > UINT64_MAX / pageSize || pages.resident > UINT64_MAX / pageSize) return false;
    const std::array<std::uint64_t, 3> figures{pages.size, pages.resident, pages.shared};
    // The memory moves without the process running: the kernel reclaims,
    // merges and collapses its pages.
    if (swapless) {
        sighting.footprint = (pages.resident - pages.shared) * pageSize;
    } else if (sighting.pages != figures) {
        // With swap in use the footprint counts swapped pages too, which
        // only status gives; a page swapped out or in moves statm.
        tavrick_proc_status status{};
        if (tavrick_proc_read_status(proc_, pid, &status) != 0) return false;
        sighting.footprint = status.footprint;
    }
    sighting.pages = figures;
    // The stat line's memory figures are statm's, in bytes and pages: kept
    // current, so that the next stat read compares with them.
    sighting.activity.virtualSize = pages.size * pageSize;
    sighting.activity.residentPages = static_cast<std::int64_t>(pages.resident);
    now.statm = std::move(file);
    return true;
}

int ProcessSampler::readDiskIO(std::int32_t pid, Tracked& now, Counters& counters) {
    if (now.io) {
        if (tavrick_proc_reread_diskio(now.io.fd(), &counters.read, &counters.written) == 0) return 0;
        // Closed to this reader since (the process ran a program of another user).
        now.io.reset();
        return -1;
    }
    // Only beside a kept stat, which vouches for the process.
    if (now.stat) {
        if (auto held = holdFile(pid, "io")) {
            if (!*held) return -1;
            const int result = tavrick_proc_reread_diskio(held->fd(), &counters.read, &counters.written);
            if (result == 0) now.io = std::move(*held);
            return result;
        }
    }
    return tavrick_proc_read_diskio(proc_, pid, &counters.read, &counters.written);
}

const std::vector<std::string>& ProcessSampler::psArguments() {
    static const std::vector<std::string> arguments{"-axo", "pid=,pcpu=,rss=,uid="};
    return arguments;
}

ProcessSampler::ProcessSampler(FileSystemRoot root, Environment environment)
    : root_(std::move(root)), environment_(std::move(environment)), swaps_(root_, "/proc/swaps") {
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.runTool) {
        environment_.runTool = [](const std::string& path, const std::vector<std::string>& arguments) {
            ToolLimits limits;
            limits.deadline = std::chrono::seconds(5);
            return runTool(path, arguments, limits);
        };
    }
    if (!environment_.gpuTimes) {
        // Without a DRM device no process can hold a GPU client, so the walk
        // over every process's descriptors is skipped.
        environment_.gpuTimes = [r = root_] {
            if (r.list("/dev/dri").empty()) return std::map<std::int32_t, std::uint64_t>{};
            return GPUClients::times(r);
        };
    }
}

ProcessSampler::~ProcessSampler() {
    if (proc_ >= 0) ::close(proc_);
}

std::vector<std::int32_t> ProcessSampler::listPIDs(const FileSystemRoot& root) {
    const int proc = tavrick_proc_open(root.root().c_str());
    std::vector<char> buffer;
    auto pids = pidsOf(proc, buffer, 0);
    if (proc >= 0) ::close(proc);
    return pids;
}

bool ProcessSampler::noSwapInUse() {
    // The header line alone: no swap device or file is on. Without the
    // file nothing is known, and status is read as before.
    auto text = swaps_.read(64 * 1024);
    if (!text) return false;
    std::size_t lines = 0;
    for (auto line : split(*text, '\n'))
        if (!trimmed(line).empty()) ++lines;
    return lines == 1;
}

std::vector<std::int32_t> ProcessSampler::listed() {
    if (proc_ < 0) {
        proc_ = tavrick_proc_open(root_.root().c_str());
        // A tree of ordinary files standing in for /proc may be rewritten by
        // replacing its files, which a kept descriptor would not see.
        if (proc_ >= 0) procfs_ = tavrick_proc_is_procfs(proc_) == 1;
    }
    return pidsOf(proc_, listing_, tracked_.size());
}

std::optional<RawProcessUsage> ProcessSampler::rawUsage(const FileSystemRoot& root, std::int32_t pid) {
    tavrick_rusage_info info{};
    if (tavrick_rusage(root.root().c_str(), pid, &info) != 0) return std::nullopt;
    RawProcessUsage usage;
    usage.pid = pid;
    usage.start = info.proc_start_abstime;
    usage.cpuTicks = info.user_time + info.system_time;
    usage.footprint = info.phys_footprint;
    usage.bytesRead = info.diskio_bytesread;
    usage.bytesWritten = info.diskio_byteswritten;
    usage.energy = tavrick_rusage_flavor() == 6 ? info.energy_nj : 0;
    usage.wakeups = info.pkg_idle_wkups + info.interrupt_wkups;
    std::copy(std::begin(info.uuid), std::end(info.uuid), usage.image.begin());
    // The record has no room for the thread count: it comes with the stat line.
    const int proc = tavrick_proc_open(root.root().c_str());
    tavrick_proc_stat stat{};
    if (proc >= 0 && tavrick_proc_read_stat(proc, pid, &stat) == 0 && stat.start == usage.start)
        usage.threads = stat.threads;
    if (proc >= 0) ::close(proc);
    return usage;
}

std::optional<std::int32_t> ProcessSampler::responsible(const FileSystemRoot& root, std::int32_t pid) {
    const int proc = tavrick_proc_open(root.root().c_str());
    auto leader = responsibleWith(root, proc, pid, nullptr);
    if (proc >= 0) ::close(proc);
    return leader;
}

std::optional<std::string> ProcessSampler::path(const FileSystemRoot& root, std::int32_t pid) {
    auto target = root.readLink(procPath(pid, "exe"));
    if (!target) return std::nullopt;
    std::string_view view(*target);
    constexpr std::string_view deleted = " (deleted)";
    if (endsWith(view, deleted)) view.remove_suffix(deleted.size());
    std::string path = cleaned(view, pathLimit);
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<std::string> ProcessSampler::shortName(const FileSystemRoot& root, std::int32_t pid) {
    auto comm = root.readText(procPath(pid, "comm"), 256);
    if (!comm) return std::nullopt;
    std::string_view raw(*comm);
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    // The kernel keeps 15 bytes of the name; when it was cut, the program
    // name of the command line that begins with it is the whole name.
    std::optional<std::string> cmdline;
    if (raw.size() == 15) {
        if ((cmdline = root.readText(procPath(pid, "cmdline"), 4096))) {
            std::string_view program(cmdline->data(), ::strnlen(cmdline->data(), cmdline->size()));
            if (auto slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
            if (program.size() > raw.size() && startsWith(program, raw)) raw = program;
        }
    }
    std::string name = cleaned(raw, nameLimit);
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::uint32_t> ProcessSampler::uid(const FileSystemRoot& root, std::int32_t pid) {
    const int proc = tavrick_proc_open(root.root().c_str());
    tavrick_proc_status status{};
    const bool read = proc >= 0 && tavrick_proc_read_status(proc, pid, &status) == 0 && status.has_uid;
    if (proc >= 0) ::close(proc);
    if (!read) return std::nullopt;
    return status.uid;
}

std::string ProcessSampler::executableName(const std::optional<std::string>& path,
                                           const std::optional<std::string>& fallback) {
    if (path) {
        std::string_view last;
        for (auto piece : split(*path, '/'))
            if (!piece.empty()) last = piece;
        if (!last.empty()) return std::string(last);
    }
    if (fallback) return *fallback;
    return "(unknown)";
}

std::map<std::int32_t, ProcessSampler::PSRow> ProcessSampler::parsePS(std::string_view text) {
    std::map<std::int32_t, PSRow> rows;
    for (auto line : split(text, '\n')) {
        if (line.empty()) continue;
        std::vector<std::string_view> pieces;
        for (auto piece : split(line, ' '))
            if (!piece.empty()) pieces.push_back(piece);
        if (pieces.size() < 4) continue;
        auto pid = parseWholeNumber<std::int32_t>(pieces[0]);
        auto percent = parseFiniteNumber(pieces[1]);
        auto kib = parseWholeNumber<std::uint64_t>(pieces[2]);
        auto user = parseWholeNumber<std::uint32_t>(pieces[3]);
        if (!pid || !percent || !kib || !user || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) continue;
        rows.emplace(*pid, PSRow{*percent / 100, *kib * 1024, *user});
    }
    return rows;
}

ProcessSampler::Identity ProcessSampler::makeIdentity(
    std::int32_t pid, const ImageID& image, std::optional<std::uint32_t> knownUID,
    std::map<std::string, std::optional<std::int32_t>>& scopeLeaders) const {
    Identity fresh;
    fresh.path = path(root_, pid);
    fresh.uid = knownUID ? knownUID : uid(root_, pid);
    fresh.responsible = responsibleWith(root_, proc_, pid, &scopeLeaders);
    fresh.name = executableName(fresh.path, shortName(root_, pid));
    fresh.image = image;
    return fresh;
}

std::optional<ProcessesReading> ProcessSampler::read(
    double seconds, const std::optional<std::map<std::int32_t, RawProcessUsage>>& privileged) {
    const auto pids = listed();
    if (pids.empty()) return std::nullopt;
    // Kept descriptors pay off for a sampler read every few seconds; one
    // read once a minute opens the files each time rather than hold kernel
    // memory for every process in between.
    keeping_ = keepDescriptors.value_or(procfs_ && seconds > 0 && seconds <= keepingInterval);

    const double bootSeconds = environment_.clock->monotonic();
    const std::uint64_t readStart =
        std::isfinite(bootSeconds) && bootSeconds > 0 ? static_cast<std::uint64_t>(bootSeconds * 1e9) : 0;
    const Date wallNow = environment_.clock->now();
    const std::int32_t recordVersion = tavrick_rusage_flavor();
    const auto gpuTimes = environment_.gpuTimes();
    const bool hasRates = seconds > 0 && std::isfinite(seconds);
    const bool swapless = noSwapInUse();

    // The list of the read before last, emptied, lends its memory: a fresh
    // list of every process each tick would be new pages for the kernel
    // to fault in.
    std::vector<Tracked> tracked = std::move(spareTracked_);
    tracked.clear();
    tracked.reserve(pids.size());
    std::vector<std::int32_t> unreadable;
    std::map<std::string, std::optional<std::int32_t>> scopeLeaders;
    std::int64_t threadTotal = 0;
    ProcessesReading reading;
    reading.processes.reserve(pids.size());

    // Both lists are in pid order: one walk pairs each pid with what the
    // previous read kept of it.
    auto before = tracked_.begin();
    for (const std::int32_t pid : pids) {
        while (before != tracked_.end() && before->key.pid < pid) ++before;
        Tracked* old = before != tracked_.end() && before->key.pid == pid ? &*before : nullptr;

        // Built in place in the new list (taken off again when the process
        // gets no row): a whole entry moved per process per tick is memory
        // touched twice for nothing.
        Tracked& now = tracked.emplace_back();
        now.key.pid = pid;
        Counters counters;
        std::optional<std::int32_t> threads;
        std::uint64_t footprint = 0;
        ImageID image{};
        std::optional<std::uint32_t> knownUID;

        tavrick_proc_stat stat{};
        bool measured = false;
        // A process that ended since the listing is counted but has no row;
        // only one whose files are closed to this reader (hidepid) is left
        // to the helper and to `ps`.
        bool gone = false;

        // A process seen with one thread, off every CPU, whose schedstat has
        // not moved since, has not run at all in between (not even for less
        // than a clock tick, which leaves its stat's times as they were):
        // no thread of it can have used CPU, started, faulted or done I/O.
        // Its schedstat is read before its stat, so that figures read now
        // vouch for the next read when this stat shows it so.
        // Only for a process that was still at the last read: one that runs
        // on every tick is not read a third file for nothing.
        std::optional<std::array<std::uint64_t, 3>> runs;
        if (old && old->still && old->stat && old->counters && old->sighting &&
            old->sighting->activity.threads == 1 && old->sighting->diskReadable)
            runs = readRuns(pid, *old, now);
        bool quiet = false;
        if (runs && old->runsVouch && old->runs == runs) {
            // Refreshed where it is: it changes only when the refresh succeeds.
            Sighting& sighting = *old->sighting;
            if (refreshQuietMemory(pid, *old, now, swapless, sighting)) {
                quiet = true;
                now.key = old->key;
                now.stat = std::move(old->stat);
                now.io = std::move(old->io);
                now.runs = runs;
                now.runsVouch = true;
                now.still = true;
                counters = *old->counters;
                threads = sighting.activity.threads;
                footprint = sighting.footprint;
                image = sighting.image;
                knownUID = sighting.uid;
                now.sighting = std::move(sighting);
                measured = true;
            }
        }
        bool kept = false;
        const int statRead = quiet ? 0 : readStat(pid, old, now, stat, kept);
        if (statRead != 0) {
            gone = errno == ENOENT || errno == ESRCH;
        } else if (!quiet) {
            // Figures read before this stat, through a descriptor of the
            // same process, vouch for it while it has one thread and is not
            // on a CPU (a running thread's run time is only brought up to
            // date when it leaves the CPU or at a scheduler tick).
            if (kept && runs) {
                now.runs = runs;
                now.runsVouch = stat.threads == 1 && offCPU(stat.state);
            } else {
                now.schedstat.reset();
            }
            const Activity activity{stat.start,        stat.user_time,    stat.system_time,    stat.minor_faults,
                                    stat.major_faults, stat.virtual_size, stat.resident_pages, stat.threads};
            // A process whose stat has not moved has not run, faulted or
            // remapped: its memory and executable are the ones read then.
            const bool still = old && old->sighting && old->sighting->activity == activity;
            now.still = still && (!runs || !old->runs || *runs == *old->runs);
            Sighting sighting;
            bool readable = true;
            if (still) {
                sighting = std::move(*old->sighting);
            } else {
                // With no swap in use the footprint is the resident anonymous
                // memory alone, which statm gives for far less than status.
                // A process seen before needs nothing else of status: its
                // user is looked up again only if its identity is rebuilt.
                tavrick_proc_statm pages{};
                const bool seen = old && old->sighting && old->sighting->activity.start == activity.start;
                // statm through the descriptor kept for a quiet stretch, if any.
                const auto readPages = [&] {
                    return now.statm ? tavrick_proc_reread_statm(now.statm.fd(), &pages)
                                     : tavrick_proc_read_statm(proc_, pid, &pages);
                };
                if (seen && swapless && readPages() == 0 &&
                    pages.resident - pages.shared <= UINT64_MAX / tavrick_proc_page_size()) {
                    sighting.footprint = (pages.resident - pages.shared) * tavrick_proc_page_size();
                    sighting.pages = std::array<std::uint64_t, 3>{pages.size, pages.resident, pages.shared};
                } else {
                    tavrick_proc_status status{};
                    readable = tavrick_proc_read_status(proc_, pid, &status) == 0;
                    if (!readable) gone = errno == ENOENT || errno == ESRCH;
                    sighting.footprint = status.footprint;
                    if (status.has_uid) sighting.uid = status.uid;
                }
                sighting.activity = activity;
                tavrick_proc_read_image(proc_, pid, sighting.image.data());
            }
            if (readable) {
                // Disk bytes move without the stat moving (a short write takes
                // less than a clock tick of CPU), so io is read on every tick
                // wherever it is open to this reader.
                if (sighting.diskReadable || !still)
                    sighting.diskReadable = readDiskIO(pid, now, counters) == 0;
                counters.hasDisk = sighting.diskReadable;
                if (!counters.hasDisk && privileged) {
                    // The helper reads what this reader may not.
                    if (auto it = privileged->find(pid); it != privileged->end() && it->second.start == stat.start) {
                        counters.read = it->second.bytesRead;
                        counters.written = it->second.bytesWritten;
                        counters.hasDisk = true;
                    }
                }
                now.key.start = stat.start;
                counters.cpu = stat.user_time + stat.system_time;
                threads = stat.threads;
                footprint = sighting.footprint;
                image = sighting.image;
                knownUID = sighting.uid;
                now.sighting = std::move(sighting);
                measured = true;
            }
        }
        if (!measured && privileged) {
            if (auto it = privileged->find(pid); it != privileged->end()) {
                const RawProcessUsage& raw = it->second;
                now.key.start = raw.start;
                counters.cpu = raw.cpuTicks;
                counters.read = raw.bytesRead;
                counters.written = raw.bytesWritten;
                counters.energy = raw.energy;
                counters.wakeups = raw.wakeups;
                threads = raw.threads;
                footprint = raw.footprint;
                image = raw.image;
                measured = true;
            }
        }
        if (!measured) {
            if (!gone) unreadable.push_back(pid);
            tracked.pop_back();
            continue;
        }

        const bool sameProcess = old && old->key == now.key;
        if (sameProcess && old->identity && old->identity->image == image)
            now.identity = std::move(old->identity);
        else
            now.identity = makeIdentity(pid, image, knownUID, scopeLeaders);
        const Identity& who = *now.identity;
        threadTotal += threads.value_or(0);

        ProcessUsage& row = reading.processes.emplace_back();
        row.pid = pid;
        row.name = who.name;
        row.path = who.path;
        row.uid = who.uid;
        row.responsiblePID = who.responsible;
        row.memory = footprint;
        if (threads) row.threads = *threads;
        row.isExact = true;

        const Counters* previous = sameProcess && old->counters ? &*old->counters : nullptr;
        const bool isNew = previousRead_ && *previousRead_ < now.key.start;
        if (isNew) row.started = wallNow.adding(-toSeconds(guardedDifference(readStart, now.key.start)));

        if (hasRates && (isNew || previous)) {
            row.cpu = toSeconds(guardedDifference(counters.cpu, previous ? previous->cpu : 0)) / seconds;
            if (previous) {
                if (counters.hasDisk && previous->hasDisk) {
                    row.diskReadPerSecond = static_cast<double>(guardedDifference(counters.read, previous->read)) / seconds;
                    row.diskWritePerSecond =
                        static_cast<double>(guardedDifference(counters.written, previous->written)) / seconds;
                }
                if (countsWakeups)
                    row.wakeupsPerSecond =
                        static_cast<double>(guardedDifference(counters.wakeups, previous->wakeups)) / seconds;
                if (recordVersion == 6)
                    row.watts = static_cast<double>(guardedDifference(counters.energy, previous->energy)) / seconds / 1e9;
            }
            if (auto gpu = gpuTimes.find(pid); gpu != gpuTimes.end()) {
                if (auto last = previousGPU_.find(pid); last != previousGPU_.end())
                    row.gpu = toSeconds(guardedDifference(gpu->second, last->second)) / seconds;
                else if (isNew)
                    row.gpu = toSeconds(gpu->second) / seconds;
            }
        }
        now.counters = counters;
    }

    if (fillFromPS && !privileged && !unreadable.empty()) {
        const double t = environment_.clock->monotonic();
        bool ran = false;
        if (!psReadAt_ || t < *psReadAt_ || t - *psReadAt_ >= psInterval) {
            psReadAt_ = t;
            ran = true;
            if (auto text = environment_.runTool(psPath, psArguments())) psRows_ = parsePS(*text);
        }
        // Names of hidden processes are looked up when `ps` runs, not on
        // every tick in between.
        std::map<std::int32_t, EstimatedName> names;
        for (const std::int32_t pid : unreadable) {
            auto ps = psRows_.find(pid);
            if (ps == psRows_.end()) continue;
            auto known = estimatedNames_.find(pid);
            if (ran || known == estimatedNames_.end()) {
                EstimatedName fresh;
                fresh.path = path(root_, pid);
                fresh.name = executableName(fresh.path, shortName(root_, pid));
                known = names.emplace(pid, std::move(fresh)).first;
            } else {
                known = names.emplace(pid, std::move(known->second)).first;
            }
            ProcessUsage row;
            row.pid = pid;
            row.path = known->second.path;
            row.name = known->second.name;
            row.cpu = ps->second.cpu;
            row.memory = ps->second.rss;
            row.uid = ps->second.uid;
            row.isExact = false;
            if (hasRates) {
                auto gpu = gpuTimes.find(pid);
                auto last = previousGPU_.find(pid);
                if (gpu != gpuTimes.end() && last != previousGPU_.end())
                    row.gpu = toSeconds(guardedDifference(gpu->second, last->second)) / seconds;
            }
            reading.processes.push_back(std::move(row));
        }
        estimatedNames_ = std::move(names);
    } else {
        estimatedNames_.clear();
    }

    std::swap(tracked_, tracked);
    // What is left of the previous list closes its processes' descriptors now.
    tracked.clear();
    spareTracked_ = std::move(tracked);
    previousGPU_ = gpuTimes;
    previousRead_ = readStart;

    reading.count = static_cast<std::int64_t>(pids.size());
    if (threadTotal >= 1) reading.threads = threadTotal;
    return reading;
}

} // namespace tavrick
