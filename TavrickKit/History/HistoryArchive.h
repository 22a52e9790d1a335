#pragma once

#include "History/Network/ConnectionFlow.h"
#include "History/HistoryDay.h"
#include "History/HistoryEvent.h"
#include "History/Format/HistoryHead.h"
#include "History/HistoryHours.h"
#include "History/HistoryPoint.h"
#include "History/HistorySlice.h"
#include "History/Metric.h"
#include "History/Culprits/MinuteCulprits.h"
#include "History/MinuteValue.h"
#include "Support/Date.h"
#include "Support/Bytes.h"
#include "Support/JsonFwd.h"
#include "Support/SerialWorker.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrick {

// The per-minute history on disk, one UTC day per file in one flat folder.
// The day being recorded lives in an append-only head file ("2025-03-07.head")
// that receives every closed minute of values, culprit list, connection list
// and event as a record; records wait in memory until `flush()`. A finished
// day is compacted into one block file ("2025-03-07.block") through a
// temporary file ("2025-03-07.compacting") renamed into place, so a crash at
// any moment leaves every day readable. A head that does not read as a head
// of its day is set aside ("2025-03-07.head.damaged-<Unix seconds>").
//
// One head is open at a time, holding an exclusive lock on its file (flock),
// so a second process recording into the same folder drops its records for
// that day instead of interleaving them; compaction takes the same lock.
// The folder is made 0700 and the files 0600: the history names apps,
// remote addresses and hosts.
//
// Every operation is safe from any thread: one lock guards the state; it is
// taken per record, per flush, per day read and per day compacted. A thread
// that must never wait for that (the interface thread) hands its records,
// its flushes and its erasing over instead: they are queued at once and
// stored in their order by the archive's own writer thread, and whoever
// takes the lock next (the writer, a flush, a query) stores them first, so
// nothing that reads or writes the archive afterwards misses them. Listing
// the days takes no lock either. Failed file operations never throw: a
// record that cannot be stored is dropped, a day that cannot be compacted
// keeps its head, a day that cannot be read gives nothing. Failures and
// recoveries go to the log and to `status()`.
class HistoryArchive {
public:
    // What `recent` gives back.
    struct Recent {
        // Per series one point per minute (dated at the minute's middle, its
        // mean as value), ascending by date.
        std::map<Metric, std::vector<HistoryPoint>> minutes;
        // Ascending by date.
        std::vector<MinuteCulprits> culprits;
        // App name -> path, the later day's winning.
        std::map<std::string, std::string> paths;
    };

    // How recording fares, for the log and the settings view.
    struct Status {
        // Records that could not be taken (no folder, the head locked by
        // another process or not openable).
        std::int64_t droppedRecords = 0;
        // Records refused because the day's head is locked by another process.
        std::int64_t lockedOut = 0;
        // Encoded bytes lost: unwritten when a head had to be closed, or
        // pushed out of a full pending buffer.
        std::int64_t lostBytes = 0;
        // Bytes waiting to be written.
        std::size_t pendingBytes = 0;
        // Whether the last write or sync of the open head failed.
        bool writeFailing = false;
        // Slices handed back from memory instead of being cut again.
        std::int64_t slicesReused = 0;
        // The errno of the last failure, 0 when none.
        int lastError = 0;
    };

    // Long steps taken with the archive's lock held, for tests that stop one
    // midway: writing a flush (before its sync), pruning (before the files
    // go) and reading a day's files back.
    enum class HeldStep { flushing, pruning, readingDay };

    // The steps of compacting one day, for tests that stop a compaction
    // midway.
    enum class CompactionStep {
        headLocked,
        temporaryCreated,
        temporaryWritten,
        temporarySynced,
        renamed,
        folderSynced,
        headRemoved,
    };

    // Pending bytes kept at most while writes fail; past it the pending
    // records are dropped and the head goes on after a reset record.
    static constexpr std::size_t maxPendingBytes = 8u << 20;
    // Finished days and hour roll-ups kept in memory.
    static constexpr std::size_t daysCached = 10;
    static constexpr std::size_t hoursCached = 62;
    // Slices of finished days kept in memory, and their size at most in
    // total, counted in cells (one per point, culprit list entry, path,
    // event, connection): a year at day steps is some tens of thousands, a
    // week at minute steps is several hundred thousand and is not kept.
    static constexpr std::size_t slicesCached = 6;
    static constexpr std::size_t sliceCellsCached = 400'000;
    // Pruning after a wide gap in the recorded days (a clock set far ahead
    // looks like one): a gap wider than the kept span and than this many
    // days makes pruning wait until the days after it have data of their
    // own on `daysTrustedAfterGap` days (or on the kept count, when smaller).
    static constexpr std::int64_t suspiciousGapDays = 30;
    static constexpr std::int64_t daysTrustedAfterGap = 7;

    // Nothing happens on disk: the folder is made by the first record.
    explicit HistoryArchive(std::filesystem::path folder);
    // Writes and syncs what is pending and closes the head.
    ~HistoryArchive();
    HistoryArchive(const HistoryArchive&) = delete;
    HistoryArchive& operator=(const HistoryArchive&) = delete;

    // "$XDG_DATA_HOME/Tavrick/History" (XDG_DATA_HOME defaults to
    // ~/.local/share).
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }

    // Records; each only encodes into the pending buffer of the head of its
    // day (opening that head, and closing another, when needed). Each answers
    // whether the record was taken. An empty values map or flow list does
    // nothing. A minute of a series, of culprits or of flows that the day's
    // head already holds (the wall clock set back over minutes already kept,
    // in this run or an earlier one) is not stored again: the first stays,
    // and the record counts as taken. The values of other series in the
    // same record are still stored.
    bool record(const std::map<Metric, MinuteValue>& values, Date minute);
    bool record(const std::vector<ConnectionFlow>& flows, Date minute);
    // The culprits of the minute of their date, with the paths of the apps
    // (a path is written once per head until it changes).
    bool record(const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths);
    bool record(const HistoryEvent& event);

    // Writes the open head's pending bytes and syncs them to disk. True when
    // nothing is left pending and the sync succeeded (also with no head).
    bool flush();

    // The same records, erasing and flush, handed over: each returns at once
    // without waiting for the archive's lock, whatever holds it (a flush's
    // sync, a compaction, a prune, a look-back reading days). The writer
    // thread stores them in the order handed over; anything that takes the
    // archive afterwards (a record, a flush, a query) stores them first. A
    // record's answer, and whether it was taken, go to `status()` only.
    void handOver(const std::map<Metric, MinuteValue>& values, Date minute);
    void handOver(const std::vector<ConnectionFlow>& flows, Date minute);
    void handOver(const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths);
    void handOver(const HistoryEvent& event);
    // Erases as erase() does, after what was handed over before it and
    // before what comes after.
    void eraseLater();
    // Writes and syncs everything handed over before it, as flush() does;
    // `done` (which may be empty) gets flush()'s answer on the writer thread.
    void flushLater(std::function<void(bool flushed)> done = {});
    // Returns once the writer has stored everything handed over before the
    // call and run every flushLater asked before it (its `done` included).
    // Not from a `done`.
    void waitForWriter();

    // Compacts every day before the UTC day of `now` that still has a head;
    // the number of days compacted.
    std::int64_t compact(Date now);

    // Deletes every file of the days before the kept ones: `keeping` days,
    // today included (1 or less keeps today alone). The open head's day is
    // never touched. After a gap in the recorded days wider than the kept
    // span and than `suspiciousGapDays` (a clock set far ahead looks the
    // same) nothing is deleted until the days after the gap have
    // `daysTrustedAfterGap` days of data (or `keeping`, when smaller).
    // Answers the number of entries removed.
    std::int64_t prune(std::int64_t keeping, Date now);

    // The total size of the folder's entries; 0 without a folder. Counted
    // after any erasing handed over before.
    std::int64_t bytesUsed();

    // Closes the open head without writing its pending records, forgets the
    // caches and deletes every entry of the folder (the folder stays).
    void erase();

    // The UTC day starts that have a head or a block, plus the open head's
    // day; ascending. Read from the folder without the archive's lock, so it
    // answers at once while a long step holds the archive.
    std::vector<Date> dayStarts();
    // Those from the UTC day holding `from` up to `to`.
    std::vector<Date> dayStarts(Date from, Date to);

    // The UTC day holding the date at minute resolution (block and head
    // merged, records not yet flushed included), or nothing.
    std::optional<HistoryDay> day(Date date);
    // The UTC day holding the date at hour resolution, or nothing.
    std::optional<HistoryHours> hours(Date date);

    // Minute values, culprits and paths of [since, until].
    Recent recent(Date since, Date until);
    // Events of [since, until], in each day's order.
    std::vector<HistoryEvent> events(Date since, Date until);

    // Writes a legacy history into the heads of the days it covers (a metric
    // without an archive key is skipped; of two points of one minute the
    // later wins). True when every minute and culprit list was taken and
    // everything was written and synced; the legacy file may then go.
    bool importDay(const std::map<Metric, std::vector<HistoryPoint>>& minutes,
                   const std::vector<MinuteCulprits>& culprits, const std::map<std::string, std::string>& paths);

    // The history of [from, to) at a step in a time zone (an IANA name): see
    // HistorySlice::make. Minute data below 3600 s, hour data from 3600 s.
    // A span that ends before the first day still being written (any day
    // with a head, and the UTC day of the wall clock) cannot change until a
    // day file does: its slice is kept and handed back again until then.
    HistorySlice slice(Date from, Date to, double step, std::string_view timeZone, std::stop_token stop = {});

    Status status() const;

    // Bumped by everything that changes the files of a day other than
    // appending to the open head: opening a head, compacting, pruning,
    // erasing, importing. Kept slices belong to one value of it.
    std::uint64_t changeCount() const;

    // "2025-03-07": the UTC date of a day start, as file names carry it.
    static std::string dayText(Date dayStart);
    // The day start of such a text, or nothing unless it is exactly four
    // digits, "-", two digits, "-", two digits naming a real date.
    static std::optional<Date> parseDayText(std::string_view text);

    // For tests: called at each step of a day's compaction.
    void setCompactionHook(std::function<void(CompactionStep)> hook);
    // For tests: called at each held step, the archive's lock held.
    void setHeldStepHook(std::function<void(HeldStep)> hook);

private:
    enum class Suffix { head, block };
    HistorySlice cutSlice(Date from, Date to, double step, std::string_view timeZone, std::stop_token stop);
    using Listing = std::map<Date, std::set<Suffix>>;

    // The minutes of the day that a head holds, per kind of per-minute
    // record.
    struct StoredMinutes {
        using Minutes = std::bitset<HistoryDay::minutes>;
        std::map<Metric, Minutes> values;
        Minutes culprits;
        Minutes flows;
        explicit StoredMinutes(const HistoryDay& day = HistoryDay());
    };

    struct OpenHead {
        Date start;
        StoredMinutes stored;
        int descriptor = -1;
        HistoryHead::Tables tables;
        Bytes pending;
        // Bytes of the file on disk.
        std::uint64_t fileLength = 0;
    };

    struct CachedSlice {
        Date from;
        Date to;
        double step = 0;
        std::string timeZone;
        std::uint64_t changes = 0;
        std::size_t cells = 0;
        std::shared_ptr<const HistorySlice> slice;
    };

    struct State {
        std::optional<OpenHead> open;
        std::uint64_t changes = 0;
        // Most recently used first.
        std::vector<CachedSlice> slices;
        // Shared with the callers reading them, never changed in place.
        std::map<Date, std::shared_ptr<const HistoryDay>> days;
        std::map<Date, std::shared_ptr<const HistoryHours>> hours;
        std::optional<Listing> listing;
        Status status;
        // Failures already logged, so that only changes reach the log.
        bool loggedDropping = false;
        bool loggedWriting = false;
    };

    // What was handed over and is not stored yet.
    struct ValuesHanded {
        std::map<Metric, MinuteValue> values;
        Date minute;
    };
    struct FlowsHanded {
        std::vector<ConnectionFlow> flows;
        Date minute;
    };
    struct CulpritsHanded {
        MinuteCulprits culprits;
        std::map<std::string, std::string> paths;
    };
    struct EraseHanded {};
    using Handed = std::variant<ValuesHanded, FlowsHanded, CulpritsHanded, HistoryEvent, EraseHanded>;

    // What reading one day gives, with whether its block was unreadable.
    struct LoadedDay {
        std::shared_ptr<const HistoryDay> day;
        bool blockUnreadable = false;
    };

    // The archive's lock, taken after storing what was handed over.
    std::unique_lock<std::mutex> lockState();
    void storeHanded(State& state);
    void hand(Handed handed);
    bool storeValues(State& state, const std::map<Metric, MinuteValue>& values, Date minute);
    bool storeFlows(State& state, const std::vector<ConnectionFlow>& flows, Date minute);
    bool storeCulprits(State& state, const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths);
    bool storeEvent(State& state, const HistoryEvent& event);
    bool flushOpen(State& state);
    void eraseState(State& state);
    void reachedHeld(HeldStep step);
    // The open head's day, for reading without the lock.
    void noteOpenDay(const State& state);

    static Listing readListing(const std::filesystem::path& folder);
    const Listing& listing(State& state) const;
    OpenHead* openHead(State& state, Date dayStart);
    // A writer that gives no bytes stores nothing (its head holds the
    // record already), and the record counts as taken.
    bool append(State& state, Date date, const std::function<Bytes(OpenHead&, Date dayStart)>& writer);
    bool writePending(State& state, OpenHead& head, bool sync);
    void closeHead(State& state, bool writeFirst);
    std::shared_ptr<const HistoryDay> loadDay(State& state, Date dayStart, bool useCache);
    LoadedDay loadDayDetailed(State& state, Date dayStart, bool useCache);
    std::shared_ptr<const HistoryHours> loadHours(State& state, Date dayStart);
    // The hour records of those of `days` that are finished blocks, being
    // read on a few threads in the order of the days while the caller takes
    // them; a day wholly inside [first, end) comes with its flows added up
    // over the day, the others by hour (kept in the cache once finished).
    struct Preload;
    std::shared_ptr<Preload> startPreload(const std::vector<Date>& days, Date first, Date end, std::stop_token stop);
    // The day's hour records from the preload (waiting for them), or
    // nothing when it does not read them or could not.
    static std::shared_ptr<const HistoryHours> preloaded(Preload& preload, Date dayStart);
    // Waits for the reading threads and caches the days read by hour.
    void finishPreload(Preload& preload);
    std::shared_ptr<const HistoryDay> lockedDay(Date dayStart);
    bool compactDay(State& state, Date dayStart);
    std::int64_t removeDays(State& state, Date cutoff);
    void removeAllFiles();
    void forget(State& state, Date dayStart);
    // The day files changed: the listing is read again and kept slices go.
    static void changed(State& state);
    // The first day start a kept slice may not reach: the first day with a
    // head, the open head's day or the wall clock's day, whichever is first.
    Date firstChangingDay(State& state) const;
    bool makeFolder(State& state);
    std::filesystem::path pathOf(Date dayStart, std::string_view suffix) const;
    void noteDropped(State& state, int error, std::string_view why);
    void noteTaken(State& state);
    void reachedStep(CompactionStep step);

    const std::filesystem::path folder_;
    mutable std::mutex mutex_;
    State state_;
    std::function<void(CompactionStep)> compactionHook_;
    std::function<void(HeldStep)> heldStepHook_;
    // The open head's day start in seconds since 2001, NaN when none.
    std::atomic<double> openDay_;

    // What is handed over waits here; this lock is only ever held to queue
    // or take what waits, never across a file operation.
    std::mutex inboxMutex_;
    std::vector<Handed> inbox_;
    // Whether the writer has a job coming that stores what waits.
    bool storeAsked_ = false;
    std::size_t erasesHanded_ = 0;
    // Stores what is handed over and flushes; its jobs use this archive, so
    // it is finished first when the archive goes.
    SerialWorker writer_{"history-writer"};
};

} // namespace tavrick
