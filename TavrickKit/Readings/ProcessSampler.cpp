/*
 * Samples the processes under a root and turns their running totals into rates over an interval.
 * read() lists the pids, uses each one's stat to see whether it has moved, fetches its counters if
 * so, and joins them with a cached identity. CPU, disk and energy counters are matched to the
 * previous read by pid and start time, so a reused pid does not inherit another process's totals.
 * Processes that cannot be read may be filled from privileged figures or from ps. The counters
 * kept for comparison are replaced only at the end, because the rows are computed against the old
 * ones.
 */
#include "ProcessSampler.h"

#include "GPUSampler.h"
#include "Shim/tavrick_rusage.h"
#include "Support/Text.h"
#include "Support/ToolRunner.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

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

// Accepts the text only when all of it is the number: "12 ", "+12", an empty text and a value too
// large for T all give nothing. listPIDs() relies on this to tell process folders from other names
// in /proc.
template <typename T>
std::optional<T> parseInteger(std::string_view text) {
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The fields after the name: the name is in parentheses and may itself hold
// spaces and parentheses, so the fields start after the last ')'. Fields are
// counted from the state, the third of the line.
std::optional<std::vector<std::string_view>> statFields(std::string_view text, std::size_t needed) {
    // With the state at index 0, the field that proc(5) numbers n is at index n - 3. The start
    // time, field 22, is therefore at index 19, and a caller that wants it must ask for at least
    // 20 fields.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    auto fields = splitWhitespace(text.substr(close + 1));
    if (fields.size() < needed) return std::nullopt;
    return fields;
}

std::optional<std::uint64_t> startTicks(std::string_view text) {
    auto fields = statFields(text, 20);
    return fields ? parseInteger<std::uint64_t>((*fields)[19]) : std::nullopt;
}

// The value after "Key:" on its line of a /proc status-like file.
std::optional<std::string_view> fieldValue(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // The colon has to follow the key directly, so a longer key that merely begins with the
        // same letters does not match.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':')
            return trimmed(line.substr(key.size() + 1));
        at = end + 1;
    }
    return std::nullopt;
}

// Text from the kernel about a process, safe to show and to encode.
std::string cleaned(std::string_view bytes, std::size_t limit) {
    return printable(utf8Repaired(bytes), static_cast<std::int64_t>(limit));
}

// A counter that went backwards counts as no progress; plain unsigned subtraction would wrap round
// to an enormous rate.
std::uint64_t guardedDifference(std::uint64_t current, std::uint64_t previous) {
    return current >= previous ? current - previous : 0;
}

double toSeconds(std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

// ---- app scopes --------------------------------------------------------------

bool isAppUnit(std::string_view component) {
    return startsWith(component, "app-") && (endsWith(component, ".scope") || endsWith(component, ".service"));
}

// The folder of the app scope or app service the process runs in.
std::optional<std::string> appScopeFolder(const FileSystemRoot& root, std::int32_t pid) {
    auto text = root.readText(procPath(pid, "cgroup"), 64 * 1024);
    if (!text) return std::nullopt;
    // Each line has the form "id:controllers:path". The unified hierarchy is the one that begins
    // with "0::", and systemd's own tree is the one named "name=systemd".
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
        // A path that climbs out of the visible tree cannot be mapped to a folder below the base,
        // so it gives nothing.
        if (components[i] == "..") return std::nullopt;
        // The last match wins, so the innermost app unit is chosen when units are nested. For
        // "/user.slice/app.slice/app-x.scope/sub" the folder ends at "app-x.scope": "app.slice"
        // lacks the "app-" prefix, and "sub" lies below the unit.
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
std::optional<std::int32_t> firstProcessIn(const FileSystemRoot& root, const std::string& folder) {
    std::optional<std::pair<std::uint64_t, std::int32_t>> first;
    // A stack of folders still to visit, each with its depth below the start. The walk is bounded
    // twice: at most 4096 folders are visited, and folders at depth 8 are read but not descended
    // into.
    std::vector<std::pair<std::string, int>> pending{{folder, 0}};
    std::size_t visited = 0;
    while (!pending.empty() && visited < 4096) {
        // Copies the entry, which must outlive the pop on the next line.
        auto [current, depth] = pending.back();
        pending.pop_back();
        ++visited;
        if (auto procs = root.readText(current + "/cgroup.procs", 1 << 20)) {
            for (auto line : split(*procs, '\n')) {
                auto member = parseInteger<std::int32_t>(trimmed(line));
                if (!member || *member <= 0) continue;
                auto stat = root.readText(procPath(*member, "stat"), 64 * 1024);
                auto start = stat ? startTicks(*stat) : std::nullopt;
                if (!start) continue;
                // Pairs compare by start time first and pid second, so the lower pid wins when two
                // processes started in the same tick.
                std::pair<std::uint64_t, std::int32_t> candidate{*start, *member};
                if (!first || candidate < *first) first = candidate;
            }
        }
        if (depth >= 8) continue;
        for (const auto& entry : root.list(current)) {
            const std::string child = current + "/" + entry;
            // A cgroup folder also lists its control files; only an entry that has a cgroup.procs
            // of its own is a child group.
            if (root.exists(child + "/cgroup.procs")) pending.emplace_back(child, depth + 1);
        }
    }
    if (!first) return std::nullopt;
    return first->second;
}

// Finds the app's first process and names it as responsible for `pid`. `leaders` may be null; when
// given, it remembers the answer for each folder, including "none found", so processes sharing an
// app scope cost one walk of it. The first process itself gets nothing, since it would only point
// to itself.
std::optional<std::int32_t> responsibleWith(const FileSystemRoot& root, std::int32_t pid,
                                            std::map<std::string, std::optional<std::int32_t>>* leaders) {
    auto folder = appScopeFolder(root, pid);
    if (!folder) return std::nullopt;
    std::optional<std::int32_t> leader;
    if (leaders) {
        auto it = leaders->find(*folder);
        if (it == leaders->end()) it = leaders->emplace(*folder, firstProcessIn(root, *folder)).first;
        leader = it->second;
    } else {
        leader = firstProcessIn(root, *folder);
    }
    if (!leader || *leader <= 0 || *leader == pid) return std::nullopt;
    return leader;
}

} // namespace

// The result serves as a fingerprint: read() compares it with the previous one to decide whether
// the costlier counters must be fetched again. Every field has to parse, because a partial
// fingerprint could match wrongly.
std::optional<ProcessSampler::Activity> ProcessSampler::readActivity(const FileSystemRoot& root, std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto text = root.readText(procPath(pid, "stat"), 64 * 1024);
    if (!text) return std::nullopt;
    auto fields = statFields(*text, 22);
    if (!fields) return std::nullopt;
    const auto& f = *fields;
    // Indexes count from the state: minor and major faults at 7 and 9, user and system time at 11
    // and 12, threads at 17, start time, virtual size and resident pages at 19 to 21.
    auto minor = parseInteger<std::uint64_t>(f[7]), major = parseInteger<std::uint64_t>(f[9]);
    auto utime = parseInteger<std::uint64_t>(f[11]), stime = parseInteger<std::uint64_t>(f[12]);
    auto threads = parseInteger<std::int32_t>(f[17]);
    auto start = parseInteger<std::uint64_t>(f[19]), vsize = parseInteger<std::uint64_t>(f[20]);
    auto rss = parseInteger<std::int64_t>(f[21]);
    if (!minor || !major || !utime || !stime || !threads || !start || !vsize || !rss) return std::nullopt;
    return Activity{*start, *utime, *stime, *minor, *major, *vsize, *rss, *threads};
}

// Takes the counters from the rusage shim and the thread count from `activity`, which leaves the
// count unset when absent. read() divides cpuTicks by 1e9, so the value is treated as nanoseconds.
// Energy is filled only for record flavor 6 and is 0 otherwise, and read() makes the same test
// before it shows watts.
std::optional<RawProcessUsage> ProcessSampler::usage(std::int32_t pid, const std::optional<Activity>& activity) {
    tavrick_rusage_info info{};
    if (tavrick_rusage(pid, &info) != 0) return std::nullopt;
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
    if (activity) usage.threads = activity->threads;
    return usage;
}

const std::vector<std::string>& ProcessSampler::psArguments() {
    // parsePS() takes the columns by position, so their order here and there must agree: pid, CPU
    // percent, resident size in KiB, user id.
    static const std::vector<std::string> arguments{"-axo", "pid=,pcpu=,rss=,uid="};
    return arguments;
}

// Fills in whatever the caller left unset, so read() can use the clock, the tool runner and the
// GPU source without testing them. A caller can replace each one separately.
ProcessSampler::ProcessSampler(FileSystemRoot root, Environment environment)
    : root_(std::move(root)), environment_(std::move(environment)) {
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

std::vector<std::int32_t> ProcessSampler::listPIDs(const FileSystemRoot& root) {
    std::vector<std::int32_t> pids;
    for (const auto& name : root.list("/proc")) {
        auto pid = parseInteger<std::int32_t>(name);
        if (pid && *pid > 0) pids.push_back(*pid);
    }
    // Sorted as numbers, so the readable processes come out in pid order whatever order the folder
    // listing had.
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<RawProcessUsage> ProcessSampler::rawUsage(const FileSystemRoot& root, std::int32_t pid) {
    return usage(pid, readActivity(root, pid));
}

std::optional<std::int32_t> ProcessSampler::responsible(const FileSystemRoot& root, std::int32_t pid) {
    return responsibleWith(root, pid, nullptr);
}

std::optional<std::string> ProcessSampler::path(const FileSystemRoot& root, std::int32_t pid) {
    auto target = root.readLink(procPath(pid, "exe"));
    if (!target) return std::nullopt;
    std::string_view view(*target);
    constexpr std::string_view deleted = " (deleted)";
    // Linux appends this mark to the link target when the running file has been removed or
    // replaced, as after an update; without it the path and the name derived from it stay the
    // same.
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
            // Arguments in cmdline are separated by NUL bytes, so the program ends at the first
            // one. A name cut to "gnome-terminal-" with the program
            // "/usr/libexec/gnome-terminal-server" becomes "gnome-terminal-server". A program that
            // does not begin with the kept 15 bytes is ignored, since a process can set its own
            // name.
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
    auto status = root.readText(procPath(pid, "status"), 64 * 1024);
    if (!status) return std::nullopt;
    auto value = fieldValue(*status, "Uid");
    if (!value) return std::nullopt;
    auto ids = splitWhitespace(*value);
    if (ids.size() < 2) return std::nullopt;
    // The line holds the real, effective, saved and file system ids in that order; the second, the
    // effective one, is used.
    return parseInteger<std::uint32_t>(ids[1]);
}

std::string ProcessSampler::executableName(const std::optional<std::string>& path,
                                           const std::optional<std::string>& fallback) {
    if (path) {
        // Keeps the last piece that is not empty, so a trailing slash does no harm, and a path of
        // slashes alone goes on to the fallback.
        std::string_view last;
        for (auto piece : split(*path, '/'))
            if (!piece.empty()) last = piece;
        if (!last.empty()) return std::string(last);
    }
    if (fallback) return *fallback;
    return "(unknown)";
}

// Turns lines such as "  42 12.5 2048 1000" into rows by pid: here CPU 0.125 and 2097152 bytes for
// user 1000. Columns are padded with spaces, hence the empty pieces that are dropped. A line with
// a missing or unreadable column is skipped whole, as is a size that would overflow when
// multiplied by 1024. If a pid appears twice, the first line counts.
std::map<std::int32_t, ProcessSampler::PSRow> ProcessSampler::parsePS(std::string_view text) {
    std::map<std::int32_t, PSRow> rows;
    for (auto line : split(text, '\n')) {
        if (line.empty()) continue;
        std::vector<std::string_view> pieces;
        for (auto piece : split(line, ' '))
            if (!piece.empty()) pieces.push_back(piece);
        if (pieces.size() < 4) continue;
        auto pid = parseInteger<std::int32_t>(pieces[0]);
        double percent = 0;
        auto [ptr, ec] = std::from_chars(pieces[1].data(), pieces[1].data() + pieces[1].size(), percent);
        bool cpuOK = ec == std::errc() && ptr == pieces[1].data() + pieces[1].size() && std::isfinite(percent);
        auto kib = parseInteger<std::uint64_t>(pieces[2]);
        auto user = parseInteger<std::uint32_t>(pieces[3]);
        if (!pid || !cpuOK || !kib || !user || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) continue;
        rows.emplace(*pid, PSRow{percent / 100, *kib * 1024, *user});
    }
    return rows;
}

const ProcessSampler::Identity& ProcessSampler::identity(
    std::int32_t pid, std::uint64_t start, const ImageID& image,
    std::map<std::string, std::optional<std::int32_t>>& scopeLeaders) {
    const Key key{pid, start};
    // The image is compared as well because exec replaces the program while pid and start time
    // stay the same; the path and name then have to be looked up again.
    if (auto it = identities_.find(key); it != identities_.end() && it->second.image == image) return it->second;
    Identity fresh;
    fresh.path = path(root_, pid);
    fresh.uid = uid(root_, pid);
    fresh.responsible = responsibleWith(root_, pid, &scopeLeaders);
    fresh.name = executableName(fresh.path, shortName(root_, pid));
    fresh.image = image;
    return identities_[key] = std::move(fresh);
}

// `seconds` is the length of the interval that the rates are divided by; when it is zero, negative
// or not finite, rows carry no rates from the counters. `privileged` supplies figures for
// processes that cannot be read directly, and passing it also turns off the ps fallback. An empty
// process list returns before any saved state changes, so the next read still compares with the
// last good one.
std::optional<ProcessesReading> ProcessSampler::read(
    double seconds, const std::optional<std::map<std::int32_t, RawProcessUsage>>& privileged) {
    const auto pids = listPIDs(root_);
    if (pids.empty()) return std::nullopt;

    const double bootSeconds = environment_.clock->monotonic();
    // Nanoseconds on the monotonic clock, compared below with the processes' start times. Taken
    // before any process is sampled, so one that starts while this read is running counts as new
    // in the next.
    const std::uint64_t readStart =
        std::isfinite(bootSeconds) && bootSeconds > 0 ? static_cast<std::uint64_t>(bootSeconds * 1e9) : 0;
    const Date wallNow = environment_.clock->now();
    const std::int32_t recordVersion = tavrick_rusage_flavor();
    const auto gpuTimes = environment_.gpuTimes();
    const bool hasRates = seconds > 0 && std::isfinite(seconds);

    std::map<Key, Counters> current;
    std::vector<std::int32_t> unreadable;
    std::map<std::string, std::optional<std::int32_t>> scopeLeaders;
    std::int64_t threadTotal = 0;
    ProcessesReading reading;
    reading.processes.reserve(pids.size());

    std::map<std::int32_t, Sighting> sightings;
    for (const std::int32_t pid : pids) {
        // A process whose scheduling and memory figures have not moved since
        // the previous read has not run: its counters are the ones read then,
        // and only its stat is read again.
        std::optional<RawProcessUsage> raw;
        if (auto activity = readActivity(root_, pid)) {
            auto seen = sightings_.find(pid);
            if (seen != sightings_.end() && seen->second.activity == *activity) raw = seen->second.usage;
            else raw = usage(pid, activity);
            // Stored before the privileged figures are considered, so a sighting holds only what
            // was read directly. A failed read is stored too and is not tried again until the
            // activity changes.
            sightings.emplace(pid, Sighting{*activity, raw});
        }
        if (!raw && privileged) {
            if (auto it = privileged->find(pid); it != privileged->end()) raw = it->second;
        }
        if (!raw) {
            // Such a process gets no row here, but it is still part of reading.count.
            unreadable.push_back(pid);
            continue;
        }
        const Identity& who = identity(pid, raw->start, raw->image, scopeLeaders);
        const Key key{pid, raw->start};
        current[key] = Counters{raw->cpuTicks, raw->bytesRead, raw->bytesWritten, raw->energy, raw->wakeups};
        threadTotal += raw->threads.value_or(0);

        ProcessUsage row;
        row.pid = pid;
        row.name = who.name;
        row.path = who.path;
        row.uid = who.uid;
        row.responsiblePID = who.responsible;
        row.memory = raw->footprint;
        if (raw->threads) row.threads = *raw->threads;
        row.isExact = true;

        const auto previous = previous_.find(key);
        const bool hasPrevious = previous != previous_.end();
        // On the very first read there is nothing to compare with, so no process is new and none
        // gets a start date or a CPU rate.
        const bool isNew = previousRead_ && *previousRead_ < raw->start;
        // The process's age on the monotonic clock is taken off the wall time: a start at 97 s
        // with the read at 100 s gives a date three seconds ago.
        if (isNew) row.started = wallNow.adding(-toSeconds(guardedDifference(readStart, raw->start)));

        if (hasRates && (isNew || hasPrevious)) {
            // A new process did all its work within the interval, so its whole total counts: 0.5 s
            // of CPU over 2 s gives 0.25. One that started during the previous read may be new and
            // already have counters; the difference is then used. An old process seen for the
            // first time gets no rate, as its total covers an unknown span.
            const std::uint64_t before = hasPrevious ? previous->second.cpu : 0;
            row.cpu = toSeconds(guardedDifference(raw->cpuTicks, before)) / seconds;
            if (hasPrevious) {
                const Counters& p = previous->second;
                row.diskReadPerSecond = static_cast<double>(guardedDifference(raw->bytesRead, p.read)) / seconds;
                row.diskWritePerSecond = static_cast<double>(guardedDifference(raw->bytesWritten, p.written)) / seconds;
                if (countsWakeups)
                    row.wakeupsPerSecond = static_cast<double>(guardedDifference(raw->wakeups, p.wakeups)) / seconds;
                // Energy is in nanojoules: 3e9 of them over 2 s make 1.5 W.
                if (recordVersion == 6)
                    row.watts = static_cast<double>(guardedDifference(raw->energy, p.energy)) / seconds / 1e9;
            }
            // GPU time has its own earlier value, separate from the other counters. Without one,
            // only a new process may count its full total; for the rest the rate stays absent.
            if (auto gpu = gpuTimes.find(pid); gpu != gpuTimes.end()) {
                if (auto before = previousGPU_.find(pid); before != previousGPU_.end())
                    row.gpu = toSeconds(guardedDifference(gpu->second, before->second)) / seconds;
                else if (isNew)
                    row.gpu = toSeconds(gpu->second) / seconds;
            }
        }
        reading.processes.push_back(std::move(row));
    }

    if (fillFromPS && !privileged && !unreadable.empty()) {
        const double t = environment_.clock->monotonic();
        // ps runs at most once per psInterval and its rows are reused in between; a clock that
        // went backwards also triggers a run. The time is noted before the tool starts, so a
        // failing ps is not retried on every read, and the earlier rows remain in use.
        if (!psReadAt_ || t < *psReadAt_ || t - *psReadAt_ >= psInterval) {
            psReadAt_ = t;
            if (auto text = environment_.runTool(psPath, psArguments())) psRows_ = parsePS(*text);
        }
        for (const std::int32_t pid : unreadable) {
            auto ps = psRows_.find(pid);
            if (ps == psRows_.end()) continue;
            // ps gives its own CPU share, so no earlier counters are needed and none are saved.
            // The row is marked as not exact and carries no thread count or disk rates.
            ProcessUsage row;
            row.pid = pid;
            row.path = path(root_, pid);
            row.name = executableName(row.path, shortName(root_, pid));
            row.cpu = ps->second.cpu;
            row.memory = ps->second.rss;
            row.uid = ps->second.uid;
            row.isExact = false;
            if (hasRates) {
                auto gpu = gpuTimes.find(pid);
                auto before = previousGPU_.find(pid);
                if (gpu != gpuTimes.end() && before != previousGPU_.end())
                    row.gpu = toSeconds(guardedDifference(gpu->second, before->second)) / seconds;
            }
            reading.processes.push_back(std::move(row));
        }
    }

    // Must come after the last row, since the rows are computed against the old values, and before
    // the identities are pruned, since that keeps just the processes found in the new counters.
    previous_ = std::move(current);
    sightings_ = std::move(sightings);
    std::erase_if(identities_, [&](const auto& entry) { return !previous_.count(entry.first); });
    previousGPU_ = gpuTimes;
    previousRead_ = readStart;

    reading.count = static_cast<std::int64_t>(pids.size());
    // A total of zero means no thread count was known, so the field stays absent.
    if (threadTotal >= 1) reading.threads = threadTotal;
    return reading;
}

} // namespace tavrick
