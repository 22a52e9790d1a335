/*
 * Turns a system reading into the sorted, filtered rows of a process table, and decides the text,
 * tooltip and width of its cells. Building the rows cleans each name, drops those that fail the
 * search, fills in the figures and user name, then sorts by a list of keys. User names and cleaned
 * names live in caches the caller passes in, so they outlast one build. A user name may first
 * stand as its number and be filled in by a later build, once its look-up has answered. The cell
 * functions work from a finished row alone, and the footer texts from the reading itself.
 */
#include "Dashboard/Pages/ProcessTable.h"

#include "Components/Formatting/DateText.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tavrick {

namespace {

// NaN and infinities never reach a comparison: they count as 0.
double sortable(double value) { return std::isfinite(value) ? value : 0; }

// Both sides pass through sortable first: NaN compares false with every number, so it would seem
// equal to all of them and break the consistent ordering std::sort needs.
int compareNumbers(double a, double b) {
    a = sortable(a);
    b = sortable(b);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Gives -1, 0 or 1, ascending; the caller applies the direction. Absent figures count as 0, so
// they tie with a measured zero even though the cells show the two differently.
int compareField(const ProcessTableRow& a, const ProcessTableRow& b, ProcessColumn column) {
    switch (column) {
    case ProcessColumn::process: return a.name.compare(b.name, Qt::CaseSensitive) < 0 ? -1 : (a.name == b.name ? 0 : 1);
    case ProcessColumn::pid: return a.pid < b.pid ? -1 : (b.pid < a.pid ? 1 : 0);
    case ProcessColumn::cpu: return compareNumbers(a.cpu, b.cpu);
    case ProcessColumn::memory: return compareNumbers(a.memory, b.memory);
    case ProcessColumn::gpu: return compareNumbers(a.gpu, b.gpu);
    case ProcessColumn::energy: return compareNumbers(a.watts.value_or(0), b.watts.value_or(0));
    case ProcessColumn::threads: return a.threads < b.threads ? -1 : (b.threads < a.threads ? 1 : 0);
    case ProcessColumn::diskRead: return compareNumbers(a.diskRead.value_or(0), b.diskRead.value_or(0));
    case ProcessColumn::diskWrite: return compareNumbers(a.diskWrite.value_or(0), b.diskWrite.value_or(0));
    case ProcessColumn::wakeups: return compareNumbers(a.wakeups.value_or(0), b.wakeups.value_or(0));
    case ProcessColumn::user: return a.user.compare(b.user, Qt::CaseSensitive) < 0 ? -1 : (a.user == b.user ? 0 : 1);
    }
    return 0;
}

QString dash() { return QStringLiteral("\u2013"); }

// None when the bytes are not valid UTF-8. The stateless decoder also reports a sequence cut off
// at the end as an error, instead of waiting for more input.
std::optional<QString> strictUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

ProcessSortOrder defaultProcessSortOrder() { return {ProcessSortKey{ProcessColumn::cpu, true}}; }

ProcessSortOrder clickedHeader(const ProcessSortOrder& order, ProcessColumn column) {
    ProcessSortOrder result;
    if (!order.empty() && order.front().column == column) {
        result = order;
        result.front().descending = !result.front().descending;
        return result;
    }
    // The other keys keep their order and direction as tie-breakers, and the clicked column's old
    // key is dropped so that no column appears twice. From CPU descending, a click on Memory gives
    // Memory ascending, then CPU descending; a second click only flips Memory.
    result.push_back({column, false});
    for (const ProcessSortKey& key : order)
        if (key.column != column) result.push_back(key);
    return result;
}

bool processRowBefore(const ProcessTableRow& a, const ProcessTableRow& b, const ProcessSortOrder& order) {
    for (const ProcessSortKey& key : order) {
        const int compared = compareField(a, b, key.column);
        if (compared != 0) return key.descending ? compared > 0 : compared < 0;
    }
    // Rows equal on every key must compare false both ways, as a strict ordering requires. No pid
    // is added as a last key, so with std::sort such rows come in no fixed order.
    return false;
}

UserNames::UserNames() : lookup_(&UserNames::systemLookup) {}
UserNames::UserNames(Lookup lookup, Scheduler scheduler, std::function<void()> arrived)
    : lookup_(std::move(lookup)), scheduler_(std::move(scheduler)) {
    // Kept in the shared state rather than in the object, so that a late answer reaches it without
    // touching a UserNames that may have been destroyed.
    state_->arrived = std::move(arrived);
}

std::optional<std::string> UserNames::systemLookup(std::uint32_t uid) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. From the fallback size the tries use 16384, 65536,
    // 262144 and 1048576 bytes; if the last is still too small, the id goes without a name.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int error = getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || !found || !found->pw_name) return std::nullopt;
        // Copied out here because pw_name points into the buffer, which ends with this function.
        return std::string(found->pw_name);
    }
    return std::nullopt;
}

// The decoded text serves only as a check: bytes that are not UTF-8 fall back to the number
// instead of being shown with replacement characters. A name that cleaning leaves empty falls back
// as well.
QString UserNames::shown(std::uint32_t uid, const std::optional<std::string>& found) {
    QString name;
    std::optional<QString> text = found && !found->empty() ? strictUtf8(*found) : std::nullopt;
    // A name with control or direction characters is shown cleaned, like any outside text.
    if (text) name = outsideText(found->c_str(), 64);
    if (name.isEmpty()) name = QString::number(uid);
    return name;
}

QString UserNames::name(std::uint32_t uid) {
    auto cached = state_->cache.find(uid);
    if (cached != state_->cache.end()) return cached->second;
    // Without a scheduler the look-up runs here and blocks the caller. Its result is cached even
    // when no name was found, so a nameless id is not looked up again on later builds.
    if (!scheduler_ || !lookup_) {
        const QString name = shown(uid, lookup_ ? lookup_(uid) : std::nullopt);
        state_->cache.emplace(uid, name);
        return name;
    }
    // The insert succeeds only for the first request, so rows sharing an id, and rebuilds while
    // the answer is on its way, do not start a second look-up.
    if (state_->asked.insert(uid).second) {
        // The work captures its own copies of the look-up and the id, never this object, which may
        // be gone by the time it runs.
        scheduler_([lookup = lookup_, uid] { return lookup(uid); },
                   [weak = std::weak_ptr<State>(state_), uid](std::optional<std::string> found) {
                       // A failed lock means the names were destroyed first, and the answer is
                       // dropped. Otherwise the lock keeps the state alive through the callback
                       // below.
                       const std::shared_ptr<State> state = weak.lock();
                       if (!state) return;
                       state->asked.erase(uid);
                       state->cache.emplace(uid, shown(uid, found));
                       // Runs last, so that a rebuild started from it already finds the name in
                       // the cache.
                       if (state->arrived) state->arrived();
                   });
    }
    // Not cached: a stored placeholder would be returned for good, since emplace does not replace
    // an existing entry.
    return QString::number(uid);
}

QString normalizedProcessSearch(const QString& search) {
    qsizetype begin = 0;
    qsizetype end = search.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(search[begin])) ++begin;
    while (end > begin && blank(search[end - 1])) --end;
    // Inner blanks stay: " Web  Content " becomes "web  content". Only spaces and tabs are
    // trimmed.
    return search.mid(begin, end - begin).toLower();
}

bool processMatchesSearch(const QString& name, std::int32_t pid, const QString& q) {
    if (q.isEmpty()) return true;
    if (name.contains(q, Qt::CaseInsensitive)) return true;
    // The pid must match whole: "12" finds pid 12 but not 123, unless that process's name contains
    // "12".
    return QString::number(pid) == q;
}

const QString& CleanNames::operator()(const std::string& raw) {
    if (auto found = names_.find(raw); found != names_.end()) return found->second;
    // Clearing ends the life of references returned earlier, so a caller must copy a name before
    // asking for the next. With 8192 names kept, the next new one empties the map and becomes its
    // only entry; a name already kept never triggers this.
    if (names_.size() >= kept) names_.clear();
    return names_.emplace(raw, outsideText(raw)).first->second;
}

std::vector<ProcessTableRow> buildProcessRows(const std::optional<SystemReading>& reading, const QString& search,
                                              const ProcessSortOrder& order, UserNames& users, CleanNames* names) {
    std::vector<ProcessTableRow> rows;
    if (!reading || !reading->processes) return rows;
    const std::vector<ProcessUsage>& processes = reading->processes->processes;
    // Holds pointers into the reading, which outlives this call, so no path is copied. It covers
    // every process, not just the matches, because a matching row may take its icon from a process
    // the search hides. If a pid occurs twice, the first one counts.
    std::unordered_map<std::int32_t, const std::optional<std::string>*> paths;
    paths.reserve(processes.size());
    for (const ProcessUsage& process : processes) paths.emplace(process.pid, &process.path);
    const QString q = normalizedProcessSearch(search);
    rows.reserve(processes.size());
    for (const ProcessUsage& process : processes) {
        QString name = names ? (*names)(process.name) : outsideText(process.name);
        // Filtering comes before the rest of the row is filled, so user names are looked up only
        // for rows that will be shown.
        if (!processMatchesSearch(name, process.pid, q)) continue;
        ProcessTableRow row;
        row.pid = process.pid;
        row.name = std::move(name);
        row.path = process.path;
        row.iconPath = process.path;
        // The process's own path, set above, stays when the responsible process is not in the
        // reading or has no path.
        if (process.responsiblePID) {
            auto found = paths.find(*process.responsiblePID);
            if (found != paths.end() && *found->second) row.iconPath = *found->second;
        }
        row.cpu = process.cpu;
        row.memory = static_cast<double>(process.memory);
        row.gpu = process.gpu.value_or(0);
        row.threads = process.threads.value_or(0);
        row.watts = process.watts;
        row.diskRead = process.diskReadPerSecond;
        row.diskWrite = process.diskWritePerSecond;
        row.wakeups = process.wakeupsPerSecond;
        // Without a uid the user cell stays empty, rather than showing a number that would look
        // like an account.
        if (process.uid) row.user = users.name(*process.uid);
        row.isExact = process.isExact;
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(),
              [&order](const ProcessTableRow& a, const ProcessTableRow& b) { return processRowBefore(a, b, order); });
    return rows;
}

namespace ProcessCells {

// The "//:" lines are notes for translators that Qt's lupdate collects, so each must stay directly
// above its call. "User" carries a disambiguation, which is part of the key its translation is
// found by.
QString title(ProcessColumn column) {
    switch (column) {
    //: Processes table: column of the process names
    case ProcessColumn::process: return QCoreApplication::translate("ProcessesPage", "Process");
    //: Processes table: column of the process ids
    case ProcessColumn::pid: return QCoreApplication::translate("ProcessesPage", "PID");
    //: Processes table: column of the CPU shares
    case ProcessColumn::cpu: return QCoreApplication::translate("ProcessesPage", "CPU");
    //: Processes table: column of the memory sizes
    case ProcessColumn::memory: return QCoreApplication::translate("ProcessesPage", "Memory");
    //: Processes table: column of the GPU shares
    case ProcessColumn::gpu: return QCoreApplication::translate("ProcessesPage", "GPU");
    //: Processes table: column of the power drawn
    case ProcessColumn::energy: return QCoreApplication::translate("ProcessesPage", "Energy");
    //: Processes table: column of the thread counts
    case ProcessColumn::threads: return QCoreApplication::translate("ProcessesPage", "Threads");
    //: Processes table: column of the bytes read per second
    case ProcessColumn::diskRead: return QCoreApplication::translate("ProcessesPage", "Disk Read");
    //: Processes table: column of the bytes written per second
    case ProcessColumn::diskWrite: return QCoreApplication::translate("ProcessesPage", "Disk Write");
    //: Processes table: column of the wakeups per second
    case ProcessColumn::wakeups: return QCoreApplication::translate("ProcessesPage", "Wakeups");
    //: Processes table: column of the account a process runs as
    case ProcessColumn::user: return QCoreApplication::translate("ProcessesPage", "User", "Process.User");
    }
    return {};
}

QString text(const ProcessTableRow& row, ProcessColumn column) {
    // A figure of a process read through ps, or one this machine does not
    // read at all, is the dash rather than a zero.
    const auto read = [&row](const std::optional<double>& value) -> std::optional<double> {
        if (!row.isExact) return std::nullopt;
        return value;
    };
    switch (column) {
    case ProcessColumn::process: return row.name;
    case ProcessColumn::pid: return QString::number(row.pid);
    // Shown even for a row that is not exact, unlike the figures that go through read; secondary
    // and toolTip mark it as an estimate instead.
    case ProcessColumn::cpu: return formatPercentTenths(sortable(row.cpu), Quantity::cores);
    case ProcessColumn::memory: return formatBytes(sortable(row.memory));
    // The row stores a missing GPU figure as 0, so absent, idle and shares up to 0.0005 all show
    // the dash.
    case ProcessColumn::gpu: return std::isfinite(row.gpu) && row.gpu > 0.0005 ? formatPercent(row.gpu, 1) : dash();
    case ProcessColumn::energy: return formatWatts(read(row.watts));
    case ProcessColumn::threads: return row.threads >= 1 ? QString::number(row.threads) : dash();
    case ProcessColumn::diskRead: return formatRate(read(row.diskRead));
    case ProcessColumn::diskWrite: return formatRate(read(row.diskWrite));
    case ProcessColumn::wakeups: return formatNumber(sensible(Quantity::eventRate, read(row.wakeups)), 0);
    case ProcessColumn::user: return row.user;
    }
    return {};
}

bool secondary(const ProcessTableRow& row, ProcessColumn column) {
    switch (column) {
    case ProcessColumn::pid:
    case ProcessColumn::user: return true;
    // The same condition as in toolTip, so a dimmed CPU figure is one whose tooltip explains it.
    case ProcessColumn::cpu: return !row.isExact;
    default: return false;
    }
}

QString toolTip(const ProcessTableRow& row, ProcessColumn column) {
    // The path is cleaned like other outside text, since a file name may hold control characters;
    // a row without a path repeats its name.
    if (column == ProcessColumn::process) return row.path ? outsideText(*row.path, 4096) : row.name;
    if (column == ProcessColumn::cpu && !row.isExact)
        //: Tooltip of the CPU figure of a process hidden from this user (/proc mounted with hidepid), read through the ps tool
        return QCoreApplication::translate("ProcessesPage", "Read through ps: a recent average");
    return {};
}

int width(ProcessColumn column) {
    switch (column) {
    case ProcessColumn::process: return 190;
    case ProcessColumn::pid: return 56;
    case ProcessColumn::cpu: return 64;
    case ProcessColumn::memory: return 80;
    case ProcessColumn::gpu: return 56;
    case ProcessColumn::energy: return 64;
    case ProcessColumn::threads: return 56;
    case ProcessColumn::diskRead: return 72;
    case ProcessColumn::diskWrite: return 80;
    case ProcessColumn::wakeups: return 64;
    case ProcessColumn::user: return 90;
    }
    return 64;
}

// For the figure columns the minimum is simply their width; only Process and User have room
// between minimum and ideal.
int minimumWidth(ProcessColumn column) {
    if (column == ProcessColumn::process) return 150;
    if (column == ProcessColumn::user) return 60;
    return width(column);
}

// With no least widths the columns start at 802 pixels: 592 for the figures, 150 for Process, 60
// for User. Given 900, the spare 98 first takes Process to 190 and User to 90, and the remaining
// 28 make Process 218.
std::vector<int> fittedWidths(int available, const std::vector<int>& least) {
    const auto isFigure = [](int index) {
        return static_cast<ProcessColumn>(index) != ProcessColumn::process &&
               static_cast<ProcessColumn>(index) != ProcessColumn::user;
    };
    const auto leastOf = [&least](int index) {
        // Entries that are missing or negative count as 0, so a short or empty list is accepted.
        return static_cast<std::size_t>(index) < least.size() ? std::max(0, least[static_cast<std::size_t>(index)]) : 0;
    };
    std::vector<int> widths;
    int spare = std::max(0, available);
    for (int index = 0; index < processColumnCount; ++index) {
        const auto column = static_cast<ProcessColumn>(index);
        widths.push_back(isFigure(index) ? std::max(width(column), leastOf(index)) : minimumWidth(column));
        spare -= widths.back();
    }
    if (spare < 0) {
        // Short of room: the figure columns give what they have above their
        // least, each its share, the last pixels to the roomiest.
        std::vector<int> slack(processColumnCount, 0);
        int totalSlack = 0;
        for (int index = 0; index < processColumnCount; ++index) {
            if (!isFigure(index)) continue;
            // A column with no least given keeps its full width and has no slack. One widened to
            // its least above has none either.
            const int floor = std::min(widths[static_cast<std::size_t>(index)],
                                       leastOf(index) > 0 ? leastOf(index) : widths[static_cast<std::size_t>(index)]);
            slack[static_cast<std::size_t>(index)] = widths[static_cast<std::size_t>(index)] - floor;
            totalSlack += slack[static_cast<std::size_t>(index)];
        }
        // Take 791 pixels with leasts of 54 for CPU and 70 for Memory only: 11 are short against a
        // slack of 10 + 10. Each share is 10 * 11 / 20, rounded down to 5, which leaves one pixel
        // for the loop below.
        const int take = std::min(-spare, totalSlack);
        int taken = 0;
        // The totalSlack test also keeps the division from dividing by zero when no column can
        // shrink.
        for (int index = 0; index < processColumnCount && totalSlack > 0; ++index) {
            const int share =
                static_cast<int>(static_cast<long long>(slack[static_cast<std::size_t>(index)]) * take / totalSlack);
            widths[static_cast<std::size_t>(index)] -= share;
            slack[static_cast<std::size_t>(index)] -= share;
            taken += share;
        }
        // Rounding down leaves fewer pixels than there are columns. Each goes to the column with
        // most slack left, the first one on a tie: in the example CPU ends at 58 and Memory at 75.
        while (taken < take) {
            const auto roomiest = std::max_element(slack.begin(), slack.end());
            if (*roomiest <= 0) break;
            --*roomiest;
            --widths[static_cast<std::size_t>(roomiest - slack.begin())];
            ++taken;
        }
        // Back to 0 when the slack covered the shortage. If it stays negative, the widths add up
        // to more than the table has.
        spare += taken;
    }
    const auto grow = [&](ProcessColumn column, int by) {
        // A negative spare counts as 0, so after a shortage the three calls below change nothing.
        const int given = std::clamp(by, 0, std::max(0, spare));
        widths[static_cast<std::size_t>(column)] += given;
        spare -= given;
    };
    grow(ProcessColumn::process, width(ProcessColumn::process) - minimumWidth(ProcessColumn::process));
    grow(ProcessColumn::user, width(ProcessColumn::user) - minimumWidth(ProcessColumn::user));
    // Their order sets the priority: Process reaches its ideal first, then User, and Process takes
    // the rest, so widths fill the available room exactly whenever the minimums fit.
    grow(ProcessColumn::process, spare);
    return widths;
}

bool numeric(ProcessColumn column) {
    return column != ProcessColumn::process && column != ProcessColumn::user;
}

} // namespace ProcessCells

QString processCountsText(const ProcessesReading& processes) {
    // The count in the plural form its number takes, written with the
    // locale's grouping ("2,000 processes").
    const std::int64_t running = std::max<std::int64_t>(processes.count, 0);
    //: Footer of the Processes page: how many processes run, %1 their number
    const QString count = QCoreApplication::translate("ProcessesPage", "%1 processes", nullptr, translationCount(running))
                              .arg(formatNumber(static_cast<double>(running), 0));
    // An absent thread total leaves its part out, rather than claiming 0 threads.
    if (!processes.threads) return count;
    const std::int64_t threadCount = std::max<std::int64_t>(*processes.threads, 0);
    //: Footer of the Processes page: how many threads run, %1 their number
    const QString threads = QCoreApplication::translate("ProcessesPage", "%1 threads", nullptr, translationCount(threadCount))
                                .arg(formatNumber(static_cast<double>(threadCount), 0));
    return formatAndList({count, threads});
}

std::optional<QString> processEstimateNote(const ProcessesReading& processes) {
    // Looks at the whole reading, not the filtered rows, so the note stays even when a search
    // hides the estimated processes. An empty list gives no note.
    const bool estimated = std::any_of(processes.processes.begin(), processes.processes.end(),
                                       [](const ProcessUsage& process) { return !process.isExact; });
    if (!estimated) return std::nullopt;
    // Only processes whose /proc files are closed to this user (hidepid)
    // are estimated: every other process's CPU is read exactly.
    //: Footer of the Processes page when some processes of other users are hidden from this user and read through the ps tool
    return QCoreApplication::translate("ProcessesPage",
                                       "Processes of other users are read through ps: their CPU is a recent average.");
}

} // namespace tavrick
