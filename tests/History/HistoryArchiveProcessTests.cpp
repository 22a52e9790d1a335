// The archive against other processes, crashes and a failing disk. Each case
// forks: a child records or compacts and is killed or runs into limits; the
// parent reads what is left.

#include "History/HistoryArchive.h"
#include "History/Format/HistoryHead.h"
#include "TestSupport.h"

#include "SyntheticHistory.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <random>
#include <set>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

using test::utc;

const Date processDay = utc(2025, 3, 7);
const Date dayBefore = utc(2025, 3, 6);
const Date processNoon = utc(2025, 3, 7, 12);

std::int64_t unixSeconds(Date date) {
    return static_cast<std::int64_t>(date.unixSeconds());
}

bool recordProcessMinute(HistoryArchive& archive, std::int64_t seconds) {
    const Date at = Date::fromUnix(static_cast<double>(seconds));
    bool taken = archive.record(synthetic::values(seconds), at);
    taken &= archive.record(synthetic::culprits(seconds), synthetic::paths());
    taken &= archive.record(synthetic::event(seconds));
    taken &= archive.record(synthetic::flows(seconds), at);
    return taken;
}

// Messages of the history log, caught while a test runs.
std::vector<std::string>& logged() {
    static std::vector<std::string> messages;
    return messages;
}

class LogCapture {
public:
    LogCapture() {
        logged().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (context.category && std::string_view(context.category) == "app.oskerval.Tavrick.History")
                logged().push_back(text.toStdString());
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static bool contains(std::string_view part) {
        return std::any_of(logged().begin(), logged().end(),
                           [&](const std::string& message) { return message.find(part) != std::string::npos; });
    }

private:
    QtMessageHandler previous_;
};

// Runs `body` in a child process; its exit status, or 128 + the signal that
// ended it.
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// The minutes found in the archive, with their days read whole.
struct FoundProcesses {
    std::map<std::int64_t, std::map<Metric, MinuteValue>> values;
    std::set<std::int64_t> culprits;
    std::set<std::int64_t> events;
    std::set<std::int64_t> flows;
};

FoundProcesses readBack(const fs::path& folder) {
    HistoryArchive archive(folder);
    FoundProcesses found;
    for (const Date start : archive.dayStarts()) {
        const auto day = archive.day(start);
        if (!day) continue;
        for (auto& [seconds, values] : synthetic::minutesOf(*day)) found.values[seconds] = values;
        for (const auto& [minute, record] : day->culprits) {
            EXPECT_EQ(record, synthetic::culprits(unixSeconds(record.date)));
            found.culprits.insert(unixSeconds(record.date));
        }
        for (const auto& event : day->events) {
            const std::int64_t seconds = unixSeconds(event.date) / 60 * 60;
            EXPECT_EQ(event, synthetic::event(seconds));
            found.events.insert(seconds);
        }
        for (const auto& [minute, flows] : day->connections) found.flows.insert(unixSeconds(day->dateOfMinute(minute)));
    }
    return found;
}

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HistoryArchiveProcesses, ASecondProcessCannotWriteIntoAHeadInUse) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "History";
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        HistoryArchive archive(folder);
        recordProcessMinute(archive, unixSeconds(processDay.adding(600)));
        archive.flush();
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        // The holder's own records go on while the other waits.
        recordProcessMinute(archive, unixSeconds(processDay.adding(660)));
        archive.flush();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    LogCapture log;
    HistoryArchive archive(folder);
    EXPECT_FALSE(recordProcessMinute(archive, unixSeconds(processDay.adding(720))));
    EXPECT_EQ(archive.status().lockedOut, 4);
    EXPECT_TRUE(LogCapture::contains("in use by another process"));
    // Its head is not compacted from here either.
    EXPECT_EQ(archive.compact(processDay.adding(86400 + 3600)), 0);

    (void)!::write(release[1], &c, 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The holder's file is whole and holds only its own minutes.
    const FoundProcesses found = readBack(folder);
    EXPECT_EQ(found.values.size(), 2u);
    EXPECT_TRUE(found.values.contains(unixSeconds(processDay.adding(600))));
    EXPECT_TRUE(found.values.contains(unixSeconds(processDay.adding(660))));
    const auto read = HistoryHead::read([&] {
        const std::string text = test::readFile(folder / "2025-03-07.head");
        return Bytes(text.begin(), text.end());
    }());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 0);

    // Once the lock is free the head is taken over and recording goes on.
    EXPECT_TRUE(recordProcessMinute(archive, unixSeconds(processDay.adding(720))));
    EXPECT_TRUE(archive.flush());
    EXPECT_TRUE(LogCapture::contains("taken again"));
    EXPECT_EQ(readBack(folder).values.size(), 3u);
    for (int p : {ready[0], ready[1], release[0], release[1]}) ::close(p);
}

// A writer that records and flushes minutes from `start` on, reporting each
// flushed minute on a pipe, until it is killed.
struct Writer {
    pid_t pid = -1;
    int reports = -1;
};

Writer startWriter(const fs::path& folder, std::int64_t start) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        HistoryArchive archive(folder);
        for (std::int64_t seconds = start; seconds < start + 2 * 86400; seconds += 60) {
            if (!recordProcessMinute(archive, seconds)) ::_exit(3);
            if (!archive.flush()) ::_exit(4);
            if (::write(fds[1], &seconds, sizeof seconds) != sizeof seconds) ::_exit(5);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    return Writer{pid, fds[0]};
}

// Reads whole reports until `count` arrived, the writer ended or time ran out.
void readReports(int fd, std::vector<std::int64_t>& into, std::size_t count, int timeoutMs) {
    while (into.size() < count) {
        pollfd poll{fd, POLLIN, 0};
        if (::poll(&poll, 1, timeoutMs) <= 0) return;
        std::int64_t seconds = 0;
        if (::read(fd, &seconds, sizeof seconds) != sizeof seconds) return;
        into.push_back(seconds);
    }
}

TEST(HistoryArchiveProcesses, AKilledWriterLosesOnlyWhatItHadNotFlushed) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "History";
    std::mt19937 random(20250307);
    // From 23:00 the rounds run over midnight, so heads are also rotated.
    const std::int64_t start = unixSeconds(utc(2025, 3, 6, 23));
    std::int64_t next = start;
    std::set<std::int64_t> reported;
    // A fixed number of rounds: each one kills a writer at a random point.
    constexpr int roundCount = 12;
    for (int rounds = 1; rounds <= roundCount; ++rounds) {
        Writer writer = startWriter(folder, next);
        ASSERT_GT(writer.pid, 0);
        std::vector<std::int64_t> reports;
        // However long the writer takes to start on a loaded machine.
        readReports(writer.reports, reports, std::uniform_int_distribution<std::size_t>(1, 12)(random), 60'000);
        // Somewhere in the next minute's records, write or sync.
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 1500)(random));
        ::kill(writer.pid, SIGKILL);
        int status = 0;
        ::waitpid(writer.pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << WEXITSTATUS(status);
        // Reports written before the kill still count.
        readReports(writer.reports, reports, SIZE_MAX, 0);
        ::close(writer.reports);
        ASSERT_FALSE(reports.empty());
        reported.insert(reports.begin(), reports.end());
        // The minute after the last report may have reached the disk too.
        const std::int64_t attempted = reports.back() + 60;

        const FoundProcesses found = readBack(folder);
        for (const std::int64_t seconds : reported) {
            ASSERT_TRUE(found.values.contains(seconds)) << "round " << rounds << ": lost minute " << seconds;
            EXPECT_TRUE(found.culprits.contains(seconds));
            EXPECT_TRUE(found.events.contains(seconds));
            EXPECT_TRUE(found.flows.contains(seconds));
        }
        for (const auto& [seconds, values] : found.values) {
            EXPECT_TRUE(seconds >= start && seconds <= attempted && (seconds - start) % 60 == 0)
                << "invented minute " << seconds;
            EXPECT_EQ(values, synthetic::values(seconds)) << seconds;
        }
        next = reports.back() + 60;
    }
    // Every head reads whole: a torn tail was cut before the next append.
    for (const auto& name : folderEntries(folder)) {
        const std::string text = test::readFile(folder / name);
        const auto read = HistoryHead::read(Bytes(text.begin(), text.end()));
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->damaged, 0) << name;
    }
    for (const auto& name : folderEntries(folder))
        EXPECT_TRUE(name == "2025-03-06.head" || name == "2025-03-07.head") << name;
}

// A day with a block (half of its minutes) and a late head (the other
// half): every third minute of the day.
constexpr std::size_t minutesOfDay = 480;

void prepareDay(const fs::path& folder) {
    HistoryArchive archive(folder);
    for (int m = 0; m < 1440; m += 6) recordProcessMinute(archive, unixSeconds(dayBefore) + m * 60);
    ASSERT_EQ(archive.compact(processNoon), 1);
    for (int m = 3; m < 1440; m += 6) recordProcessMinute(archive, unixSeconds(dayBefore) + m * 60);
    ASSERT_TRUE(archive.flush());
}

void expectWholeDay(const fs::path& folder, const std::string& what) {
    const FoundProcesses found = readBack(folder);
    ASSERT_EQ(found.values.size(), minutesOfDay) << what;
    for (const auto& [seconds, values] : found.values)
        ASSERT_EQ(synthetic::checksum(values), synthetic::checksum(synthetic::values(seconds))) << what;
    EXPECT_EQ(found.culprits.size(), minutesOfDay) << what;
    EXPECT_EQ(found.events.size(), minutesOfDay) << what;
    EXPECT_EQ(found.flows.size(), minutesOfDay) << what;
}

// After an interrupted compaction the day reads whole, and the next
// compaction finishes the job: one block and nothing else.
void expectRecovery(const fs::path& folder, const std::string& what) {
    expectWholeDay(folder, what + ", interrupted");
    HistoryArchive archive(folder);
    const bool headLeft = fs::exists(folder / "2025-03-06.head");
    EXPECT_EQ(archive.compact(processNoon), headLeft ? 1 : 0) << what;
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"2025-03-06.block"})) << what;
    expectWholeDay(folder, what + ", compacted");
}

TEST(HistoryArchiveProcesses, ACompactionKilledAtAnyStepIsFinishedByTheNext) {
    test::TempDir dir;
    const fs::path prepared = dir.path() / "prepared";
    prepareDay(prepared);
    using Step = HistoryArchive::CompactionStep;
    const std::vector<std::pair<Step, const char*>> steps = {
        {Step::headLocked, "head locked"},
        {Step::temporaryCreated, "temporary created"},
        {Step::temporaryWritten, "temporary written"},
        {Step::temporarySynced, "temporary synced"},
        {Step::renamed, "renamed"},
        {Step::folderSynced, "folder synced"},
        {Step::headRemoved, "head removed"},
    };
    for (const auto& [step, name] : steps) {
        const fs::path folder = dir.path() / name;
        fs::copy(prepared, folder, fs::copy_options::recursive);
        const int status = inChild([&, step = step] {
            HistoryArchive archive(folder);
            archive.setCompactionHook([step](Step reached) {
                if (reached == step) ::raise(SIGKILL);
            });
            archive.compact(processNoon);
            return 0;
        });
        ASSERT_EQ(status, 128 + SIGKILL) << name;
        expectRecovery(folder, name);
    }
}

TEST(HistoryArchiveProcesses, ACompactionKilledAtRandomMomentsIsFinishedByTheNext) {
    test::TempDir dir;
    const fs::path prepared = dir.path() / "prepared";
    prepareDay(prepared);
    // How long one compaction takes here.
    const fs::path timing = dir.path() / "timing";
    fs::copy(prepared, timing, fs::copy_options::recursive);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(HistoryArchive(timing).compact(processNoon), 1);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);

    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        const fs::path folder = dir.path() / ("round" + std::to_string(round));
        fs::copy(prepared, folder, fs::copy_options::recursive);
        const pid_t pid = ::fork();
        if (pid == 0) {
            HistoryArchive archive(folder);
            archive.compact(processNoon);
            ::_exit(0);
        }
        const auto delay = std::uniform_int_distribution<long>(0, took.count() * 12 / 10)(random);
        ::usleep(static_cast<useconds_t>(delay));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        expectRecovery(folder, "round " + std::to_string(round));
    }
}

// Keeps the file-size limit of this (child) process at `bytes`.
void limitFileSize(rlim_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(HistoryArchiveProcesses, WritesThatFailKeepTheirRecordsUntilTheyCanBeWritten) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "History";
    const fs::path head = folder / "2025-03-07.head";
    // The file-size limit stands in for a full disk: writes past it fail
    // (EFBIG), one of them part-way through a record.
    const int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        LogCapture log;
        HistoryArchive archive(folder);
        recordProcessMinute(archive, unixSeconds(processDay));
        if (!archive.flush()) return 10;
        limitFileSize(fs::file_size(head) + 300);
        bool failed = false;
        for (int m = 1; m < 10; ++m) {
            recordProcessMinute(archive, unixSeconds(processDay) + m * 60);
            failed |= !archive.flush();
        }
        const auto status = archive.status();
        if (!failed || !status.writeFailing || status.pendingBytes == 0 || status.lastError != EFBIG) return 11;
        if (!LogCapture::contains("cannot be written")) return 12;
        // Queries still see every record.
        if (synthetic::minutesOf(*archive.day(processDay)).size() != 10) return 13;
        limitFileSize(RLIM_INFINITY);
        if (!archive.flush() || archive.status().writeFailing) return 14;
        if (!LogCapture::contains("written again")) return 15;
        return 0;
    });
    ASSERT_EQ(status, 0);
    const std::string text = test::readFile(head);
    const auto read = HistoryHead::read(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(read);
    // The rest of the torn record followed its start: nothing is damaged.
    EXPECT_EQ(read->damaged, 0);
    EXPECT_EQ(read->validLength, text.size());
    EXPECT_EQ(synthetic::minutesOf(read->day).size(), 10u);
}

TEST(HistoryArchiveProcesses, APendingBufferThatOverflowsStartsAfreshAfterAReset) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "History";
    const fs::path head = folder / "2025-03-07.head";
    const int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        LogCapture log;
        HistoryArchive archive(folder);
        recordProcessMinute(archive, unixSeconds(processDay));
        if (!archive.flush()) return 10;
        // Nothing more can be written: events with long new texts pile up.
        limitFileSize(fs::file_size(head));
        const std::string filler(1000, 'x');
        int n = 0;
        while (archive.status().lostBytes == 0 && n < 20000) {
            ++n;
            archive.record(HistoryEvent(processDay.adding(3600 + n), HistoryEvent::Kind::alert, filler + std::to_string(n),
                                        filler + "detail" + std::to_string(n)));
        }
        if (archive.status().lostBytes == 0) return 11;
        if (archive.status().pendingBytes > HistoryArchive::maxPendingBytes) return 12;
        if (!LogCapture::contains("are dropped")) return 13;
        recordProcessMinute(archive, unixSeconds(processDay) + 1439 * 60);
        limitFileSize(RLIM_INFINITY);
        return archive.flush() ? 0 : 14;
    });
    ASSERT_EQ(status, 0);
    const std::string text = test::readFile(head);
    const auto read = HistoryHead::read(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damaged, 0);
    // The first minute and the last are there, the last one's names defined
    // anew after the reset; of the events only the one that overflowed the
    // buffer was kept, and the minutes' own.
    EXPECT_EQ(synthetic::minutesOf(read->day).size(), 2u);
    EXPECT_EQ(read->day.culprits.at(1439), synthetic::culprits(unixSeconds(processDay) + 1439 * 60));
    EXPECT_EQ(read->day.culprits.at(0), synthetic::culprits(unixSeconds(processDay)));
    EXPECT_EQ(read->day.events.size(), 3u);
}

// A small file system of our own, in a mount namespace of the child: filled
// up, then read-only. Needs the right to mount (root); skipped otherwise.
TEST(HistoryArchiveProcesses, AFullDiskAndAReadOnlyFolderLoseOnlyWhatCannotBeWritten) {
    test::TempDir dir;
    const fs::path mountPoint = dir.path() / "disk";
    fs::create_directories(mountPoint);
    const fs::path folder = mountPoint / "History";
    constexpr int skipped = 77;
    const int status = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0) return skipped;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return skipped;
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) return skipped;
        LogCapture log;
        {
            HistoryArchive archive(folder);
            recordProcessMinute(archive, unixSeconds(processDay));
            if (!archive.flush()) return 20;

            // Fill the disk.
            const fs::path filler = mountPoint / "filler";
            {
                const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                std::vector<char> block(4096, 'x');
                while (::write(fd, block.data(), block.size()) > 0) {
                }
                ::close(fd);
            }
            bool failed = false;
            for (int m = 1; m <= 40; ++m) {
                recordProcessMinute(archive, unixSeconds(processDay) + m * 60);
                failed |= !archive.flush();
            }
            if (!failed || archive.status().lastError != ENOSPC) return 21;
            if (!LogCapture::contains("cannot be written")) return 22;
            // Space comes back: the waiting records are written.
            fs::remove(filler);
            if (!archive.flush()) return 23;
            if (synthetic::minutesOf(*HistoryArchive(folder).day(processDay)).size() != 41) return 24;
        }

        // Read-only (a file system with a file open for writing cannot be
        // made read-only, so the head is closed first): no head can be
        // opened, the records are dropped and logged, and taken again once
        // the folder is writable.
        if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 25;
        {
            HistoryArchive archive(folder);
            if (recordProcessMinute(archive, unixSeconds(processDay) + 41 * 60)) return 26;
            if (archive.status().droppedRecords != 4 || archive.status().lastError != EROFS) return 27;
            if (!LogCapture::contains("dropped")) return 28;
            if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT, "size=256k") != 0) return 29;
            if (!recordProcessMinute(archive, unixSeconds(processDay) + 42 * 60) || !archive.flush()) return 30;
            if (!LogCapture::contains("taken again")) return 31;
        }
        const auto minutes = synthetic::minutesOf(*HistoryArchive(folder).day(processDay));
        if (minutes.size() != 42 || minutes.contains(unixSeconds(processDay) + 41 * 60)) return 32;
        return 0;
    });
    if (status == skipped) GTEST_SKIP() << "mounting a file system is not permitted here";
    EXPECT_EQ(status, 0);
}

// Without the right to mount, a folder without write permission shows the
// same: nothing can be made there, records are dropped and logged.
TEST(HistoryArchiveProcesses, AFolderWithoutWritePermission) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root; the mounted case covers this";
    test::TempDir dir;
    const fs::path folder = dir.path() / "History";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    LogCapture log;
    HistoryArchive archive(folder);
    EXPECT_FALSE(recordProcessMinute(archive, unixSeconds(processDay)));
    EXPECT_EQ(archive.status().lastError, EACCES);
    EXPECT_TRUE(LogCapture::contains("dropped"));
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(recordProcessMinute(archive, unixSeconds(processDay)));
    EXPECT_TRUE(archive.flush());
}

} // namespace
} // namespace tavrick
