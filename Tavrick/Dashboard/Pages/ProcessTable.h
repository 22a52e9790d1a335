#pragma once

#include "Readings/SystemReading.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrick {

// One row of the Processes table: a process of the latest reading with its
// figures. GPU and threads absent are 0; energy, disk and wakeups stay
// absent where the machine does not read them (they sort as 0 and show the
// dash).
struct ProcessTableRow {
    std::int32_t pid = 0;
    QString name;
    std::optional<std::string> path;
    // The executable whose icon stands for the row: the responsible
    // process's when the reading knows it, else the process's own.
    std::optional<std::string> iconPath;
    double cpu = 0;
    double memory = 0;
    double gpu = 0;
    std::int64_t threads = 0;
    std::optional<double> watts;
    std::optional<double> diskRead;
    std::optional<double> diskWrite;
    std::optional<double> wakeups;
    QString user;
    bool isExact = false;

    bool operator==(const ProcessTableRow&) const = default;
};

// The table's columns, in order; each sorts by one field of the row.
enum class ProcessColumn { process, pid, cpu, memory, gpu, energy, threads, diskRead, diskWrite, wakeups, user };
inline constexpr int processColumnCount = 11;

struct ProcessSortKey {
    ProcessColumn column = ProcessColumn::cpu;
    bool descending = false;
    bool operator==(const ProcessSortKey&) const = default;
};

// The first key decides, the next ones break its ties.
using ProcessSortOrder = std::vector<ProcessSortKey>;

// The order a fresh page starts with: CPU, busiest first.
ProcessSortOrder defaultProcessSortOrder();
// A click on a column's header: that column's key goes first, ascending;
// a click on the column that sorts already reverses it.
ProcessSortOrder clickedHeader(const ProcessSortOrder& order, ProcessColumn column);
// True when a sorts before b. Names compare by character code; numbers that
// are not numbers (NaN) sort as 0.
bool processRowBefore(const ProcessTableRow& a, const ProcessTableRow& b, const ProcessSortOrder& order);

// Account names by user id, each looked up once for as long as the cache
// lives; an id without a name (or a name that is not UTF-8) stands as its
// decimal text.
//
// Given a scheduler, a name not known yet is looked up away from the caller
// (the user database may sit on a directory server that is slow or gone):
// the id stands as its decimal text until the name comes, and `arrived`
// runs then, on the caller's thread. Without one, the look-up is the
// caller's.
class UserNames {
public:
    using Lookup = std::function<std::optional<std::string>(std::uint32_t uid)>;
    // Runs `work` on another thread and `done` with its answer back on the
    // caller's, unless the caller went first.
    using Scheduler = std::function<void(std::function<std::optional<std::string>()> work,
                                         std::function<void(std::optional<std::string>)> done)>;
    UserNames();
    explicit UserNames(Lookup lookup, Scheduler scheduler = {}, std::function<void()> arrived = {});
    QString name(std::uint32_t uid);
    const std::map<std::uint32_t, QString>& cache() const { return state_->cache; }

    // This machine's user database.
    static std::optional<std::string> systemLookup(std::uint32_t uid);

private:
    struct State {
        std::map<std::uint32_t, QString> cache;
        // Ids asked for whose names have not come yet.
        std::set<std::uint32_t> asked;
        std::function<void()> arrived;
    };
    static QString shown(std::uint32_t uid, const std::optional<std::string>& found);

    Lookup lookup_;
    Scheduler scheduler_;
    // Shared with the answers on their way, which find it gone when the
    // names go first.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Process names cleaned for display (outside text), kept from one reading to
// the next: most names repeat every tick, and cleaning them is the costliest
// step of building the rows. Starts afresh past `kept` names, so that a
// machine whose processes keep changing names cannot grow it without bound.
class CleanNames {
public:
    static constexpr std::size_t kept = 8192;
    const QString& operator()(const std::string& raw);
    std::size_t size() const { return names_.size(); }

private:
    std::unordered_map<std::string, QString> names_;
};

// The search as the table applies it: blanks and tabs trimmed, lowercased.
QString normalizedProcessSearch(const QString& search);
// Whether a process passes a normalised search: its name contains it, or its
// pid is exactly it.
bool processMatchesSearch(const QString& name, std::int32_t pid, const QString& normalizedSearch);

// The rows of a reading's processes that pass the search, sorted.
// `names`, when given, keeps the cleaned names for the next reading.
std::vector<ProcessTableRow> buildProcessRows(const std::optional<SystemReading>& reading, const QString& search,
                                              const ProcessSortOrder& order, UserNames& users,
                                              CleanNames* names = nullptr);

// What the cells show.
namespace ProcessCells {
QString title(ProcessColumn column);
QString text(const ProcessTableRow& row, ProcessColumn column);
// Whether the cell's text is in the secondary colour.
bool secondary(const ProcessTableRow& row, ProcessColumn column);
QString toolTip(const ProcessTableRow& row, ProcessColumn column);
// The column's width in pixels (the Process and User columns: their ideal).
int width(ProcessColumn column);
int minimumWidth(ProcessColumn column);
// Every column's width, in order, for a table `available` pixels wide.
// `least` gives, in column order, the width each figure column's title and
// widest figure need (none: their own widths will do). Each figure column
// takes its width, or its least when that is more; Process and User take
// at least their minimum, then grow to their ideal (Process first), and
// what is left over goes to Process. A table too narrow for that takes the
// room from the figure columns, each in proportion to what it has above its
// least, and scrolls only past that: Process and User never go below their
// minimum, a title or figure is never cut.
std::vector<int> fittedWidths(int available, const std::vector<int>& least = {});
bool numeric(ProcessColumn column);
} // namespace ProcessCells

// The footer's counts: "2,000 processes, 9,120 threads"; the note when some
// process's figures were estimated.
QString processCountsText(const ProcessesReading& processes);
std::optional<QString> processEstimateNote(const ProcessesReading& processes);

} // namespace tavrick
