#include "History/HistoryArchive.h"

#include "History/Format/HistoryBlock.h"
#include "Support/AtomicFile.h"
#include "Support/DataFolders.h"
#include "Support/Log.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace tavrick {

namespace {

constexpr std::string_view headSuffix = "head";
constexpr std::string_view blockSuffix = "block";
constexpr std::string_view temporarySuffix = "compacting";
constexpr std::string_view damagedInfix = ".damaged-";
// Largest file the archive reads whole; a day's head or block is a few MiB.
constexpr std::uint64_t maxFileBytes = 1ull << 30;
constexpr double secondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    return sys_days(year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)})
        .time_since_epoch()
        .count();
}

// The range of day starts whose date a four-digit year can name.
const double firstNamedDay = static_cast<double>(daysFromCivil(1, 1, 1)) * secondsPerDay;
const double lastNamedDay = static_cast<double>(daysFromCivil(9999, 12, 31)) * secondsPerDay;

bool nameable(Date date) {
    const double unix = date.unixSeconds();
    return std::isfinite(unix) && unix >= firstNamedDay && unix < lastNamedDay + secondsPerDay;
}

// Pieces between dots, empty pieces dropped.
std::vector<std::string_view> dotPieces(std::string_view name) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        if (end > start) pieces.push_back(name.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return pieces;
}

std::optional<Bytes> readWholeFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > maxFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// Reads exactly `size` bytes at `offset`; false on a short or failed read.
bool readAt(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A block file cut down to the wanted sections: its header, a directory of
// those sections only and their stored payloads, read with one read for
// the header (and any section within its first 16 KiB) and one per further
// section. A long look-back reads a few
// kilobytes of each day instead of the whole file with its minutes. False
// when the file cannot be read; bytes that do not start as a block are
// given as read, for the decoder to refuse. The bytes go into `out`, and
// the first read into `head`: buffers that a thread reading day after day
// keeps, so that the allocator is not asked for (and does not give back)
// tens of kilobytes per day.
bool readBlockSections(const std::filesystem::path& path, const std::set<HistoryBlock::Section>& wanted, Bytes& head,
                       Bytes& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxFileBytes) {
        ::close(fd);
        return false;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    // A few kilobytes are read here and there: reading ahead would fetch the
    // minutes between them from disk for nothing.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    // The largest header (255 directory entries) and what follows it up to
    // 16 KiB: the hours section, first in the file, usually comes with it in
    // the same read.
    static_assert(HistoryBlock::headerSize + 255 * HistoryBlock::entrySize <= 16384);
    head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 16384)));
    if (!readAt(fd, head.data(), head.size(), 0)) {
        ::close(fd);
        return false;
    }
    HistoryBlock::Header header;
    try {
        header = HistoryBlock::readHeader(head);
    } catch (const HistoryBlock::Failure&) {
        ::close(fd);
        out = head;
        return true;
    }
    // Magic, version and day start as stored; the count byte follows.
    out.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(HistoryBlock::headerSize - 1));
    out.push_back(0);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> payloads;
    std::uint64_t position = header.payloadStart;
    for (const auto& entry : header.directory) {
        const std::uint64_t at = position;
        position += entry.compressedSize;
        const auto which = HistoryBlock::sectionFromRaw(entry.section);
        if (!which || !wanted.contains(*which) || position > fileSize) continue;
        out.push_back(entry.section);
        for (std::uint32_t value : {entry.rawSize, entry.compressedSize, entry.crc})
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
        payloads.emplace_back(at, entry.compressedSize);
    }
    out[HistoryBlock::headerSize - 1] = static_cast<std::uint8_t>(payloads.size());
    for (const auto& [at, size] : payloads) {
        const std::size_t start = out.size();
        if (at + size <= head.size()) {
            out.insert(out.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                       head.begin() + static_cast<std::ptrdiff_t>(at + size));
            continue;
        }
        out.resize(start + size);
        if (!readAt(fd, out.data() + start, size, at)) {
            // The decoder drops a section cut short and keeps the ones before.
            out.resize(start);
            break;
        }
    }
    ::close(fd);
    return true;
}

// Asks the kernel to start reading a block file of a finished day: whole,
// or what readBlockSections reads of it: its first 16 KiB (header,
// directory and hours) and its last 16 KiB (the hour flows come last).
// Only a hint: nothing waits for it.
void adviseBlockRead(const std::filesystem::path& path, bool whole) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (whole) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    } else if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        constexpr off_t part = 16384;
        ::posix_fadvise(fd, 0, std::min<off_t>(info.st_size, part), POSIX_FADV_WILLNEED);
        if (info.st_size > part)
            ::posix_fadvise(fd, std::max<off_t>(part, info.st_size - part), part, POSIX_FADV_WILLNEED);
    }
    ::close(fd);
}

// The cores this process may run on (its affinity), at least one.
std::size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Opens a head for appending, holding its exclusive lock; never waits for
// the lock. After the lock is taken the path must still name the locked file:
// another process may have compacted the day (and removed the head) or set
// the file aside between our open and our lock. -1 with errno on failure
// (EWOULDBLOCK when another process holds the lock).
int openLockedHead(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string errorText(int error) {
    return error == 0 ? std::string("no error") : std::string(std::strerror(error));
}


// The hour records of a day's block file (its hours and hourConnections
// sections alone), or nothing when they cannot be read. With merged flows
// the day's flows come added up as `dayConnections` (when they add up
// exactly), for a reader that takes the whole day at once: far fewer flows
// to make, hand over and add again.
std::shared_ptr<const HistoryHours> hoursOfBlock(const std::filesystem::path& path, Date dayStart,
                                                 HistoryBlock::HourFlows hourFlows = HistoryBlock::HourFlows::byHour) {
    const std::set<HistoryBlock::Section> sections{HistoryBlock::Section::hours,
                                                   HistoryBlock::Section::hourConnections};
    // A thread's buffers, kept unless a day made them large.
    constexpr std::size_t kept = 262144;
    thread_local Bytes head;
    thread_local Bytes bytes;
    struct Trim {
        ~Trim() {
            if (bytes.capacity() > kept) Bytes().swap(bytes);
        }
    } trim;
    if (!readBlockSections(path, sections, head, bytes)) return nullptr;
    try {
        auto contents = HistoryBlock::decode(bytes, sections, dayStart, hourFlows);
        if (!contents.hours) return nullptr;
        HistoryHours hours = std::move(*contents.hours);
        hours.connections = contents.hourConnections ? std::move(*contents.hourConnections)
                                                     : std::map<std::int64_t, std::vector<ConnectionFlow>>{};
        hours.dayConnections = std::move(contents.mergedHourConnections);
        return std::make_shared<const HistoryHours>(std::move(hours));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Keeps the hour records of a finished day in the cache, making room by
// dropping the earliest day.
void keepHours(std::map<Date, std::shared_ptr<const HistoryHours>>& cache, std::size_t kept, Date dayStart,
               std::shared_ptr<const HistoryHours> hours) {
    if (cache.size() >= kept && !cache.contains(dayStart)) cache.erase(cache.begin());
    cache[dayStart] = std::move(hours);
}

} // namespace

// ---- names and lifecycle ---------------------------------------------------

std::string HistoryArchive::dayText(Date dayStart) {
    using namespace std::chrono;
    const auto days = static_cast<std::int64_t>(std::floor(dayStart.unixSeconds() / secondsPerDay));
    const year_month_day date{sys_days(std::chrono::days(days))};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<Date> HistoryArchive::parseDayText(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return value;
    };
    const auto year = digits(0, 4);
    const auto month = digits(5, 2);
    const auto day = digits(8, 2);
    if (!year || !month || !day || *year < 1) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                           std::chrono::day(*day)};
    if (!date.ok()) return std::nullopt;
    return Date::fromUnix(static_cast<double>(daysFromCivil(static_cast<int>(*year), *month, *day)) * secondsPerDay);
}

std::filesystem::path HistoryArchive::defaultFolder() { return applicationDataFolder() / "History"; }

HistoryArchive::HistoryArchive(std::filesystem::path folder)
    : folder_(std::move(folder)), openDay_(std::numeric_limits<double>::quiet_NaN()) {}

HistoryArchive::~HistoryArchive() {
    // The writer stores and flushes what it was handed before it ends.
    writer_.finish();
    auto lock = lockState();
    closeHead(state_, true);
}

std::filesystem::path HistoryArchive::pathOf(Date dayStart, std::string_view suffix) const {
    return folder_ / (dayText(dayStart) + "." + std::string(suffix));
}

void HistoryArchive::setCompactionHook(std::function<void(CompactionStep)> hook) {
    std::lock_guard lock(mutex_);
    compactionHook_ = std::move(hook);
}

void HistoryArchive::reachedStep(CompactionStep step) {
    if (compactionHook_) compactionHook_(step);
}

void HistoryArchive::setHeldStepHook(std::function<void(HeldStep)> hook) {
    std::lock_guard lock(mutex_);
    heldStepHook_ = std::move(hook);
}

void HistoryArchive::reachedHeld(HeldStep step) {
    if (heldStepHook_) heldStepHook_(step);
}

void HistoryArchive::noteOpenDay(const State& state) {
    openDay_.store(state.open ? state.open->start.sinceReferenceDate : std::numeric_limits<double>::quiet_NaN());
}

// ---- records handed over ---------------------------------------------------

std::unique_lock<std::mutex> HistoryArchive::lockState() {
    std::unique_lock lock(mutex_);
    storeHanded(state_);
    return lock;
}

void HistoryArchive::storeHanded(State& state) {
    std::vector<Handed> handed;
    {
        std::lock_guard inbox(inboxMutex_);
        if (inbox_.empty()) return;
        handed.swap(inbox_);
    }
    std::size_t erased = 0;
    for (Handed& item : handed) {
        if (auto* values = std::get_if<ValuesHanded>(&item))
            storeValues(state, values->values, values->minute);
        else if (auto* flows = std::get_if<FlowsHanded>(&item))
            storeFlows(state, flows->flows, flows->minute);
        else if (auto* culprits = std::get_if<CulpritsHanded>(&item))
            storeCulprits(state, culprits->culprits, culprits->paths);
        else if (auto* event = std::get_if<HistoryEvent>(&item))
            storeEvent(state, *event);
        else {
            eraseState(state);
            ++erased;
        }
    }
    if (erased > 0) {
        std::lock_guard inbox(inboxMutex_);
        erasesHanded_ -= erased;
    }
}

void HistoryArchive::hand(Handed handed) {
    bool ask = false;
    {
        std::lock_guard inbox(inboxMutex_);
        if (std::holds_alternative<EraseHanded>(handed)) ++erasesHanded_;
        inbox_.push_back(std::move(handed));
        ask = !std::exchange(storeAsked_, true);
    }
    // One job stores whatever waits when it runs.
    if (ask)
        writer_.post([this] {
            {
                std::lock_guard inbox(inboxMutex_);
                storeAsked_ = false;
            }
            const auto stored = lockState();
        });
}

void HistoryArchive::handOver(const std::map<Metric, MinuteValue>& values, Date minute) {
    if (values.empty()) return;
    hand(ValuesHanded{values, minute});
}

void HistoryArchive::handOver(const std::vector<ConnectionFlow>& flows, Date minute) {
    if (flows.empty()) return;
    hand(FlowsHanded{flows, minute});
}

void HistoryArchive::handOver(const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths) {
    hand(CulpritsHanded{culprits, paths});
}

void HistoryArchive::handOver(const HistoryEvent& event) {
    hand(event);
}

void HistoryArchive::eraseLater() {
    hand(EraseHanded{});
}

void HistoryArchive::flushLater(std::function<void(bool flushed)> done) {
    writer_.post([this, done = std::move(done)] {
        const bool flushed = flush();
        if (done) done(flushed);
    });
}

void HistoryArchive::waitForWriter() {
    writer_.wait();
}

HistoryArchive::Status HistoryArchive::status() const {
    std::lock_guard lock(mutex_);
    Status status = state_.status;
    status.pendingBytes = state_.open ? state_.open->pending.size() : 0;
    return status;
}

void HistoryArchive::noteDropped(State& state, int error, std::string_view why) {
    state.status.droppedRecords += 1;
    state.status.lastError = error;
    if (error == EWOULDBLOCK) state.status.lockedOut += 1;
    if (!state.loggedDropping) {
        state.loggedDropping = true;
        qCWarning(logHistory, "History records are being dropped: %s (%s)", std::string(why).c_str(),
                  errorText(error).c_str());
    }
}

void HistoryArchive::noteTaken(State& state) {
    if (state.loggedDropping) {
        state.loggedDropping = false;
        qCInfo(logHistory, "History records are taken again after %lld were dropped",
               static_cast<long long>(state.status.droppedRecords));
    }
}

// ---- listing and folder ----------------------------------------------------

const HistoryArchive::Listing& HistoryArchive::listing(State& state) const {
    if (!state.listing) state.listing = readListing(folder_);
    return *state.listing;
}

HistoryArchive::Listing HistoryArchive::readListing(const std::filesystem::path& folder) {
    Listing listing;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto pieces = dotPieces(name);
        if (pieces.size() != 2) continue;
        std::optional<Suffix> suffix;
        if (pieces[1] == headSuffix)
            suffix = Suffix::head;
        else if (pieces[1] == blockSuffix)
            suffix = Suffix::block;
        if (!suffix) continue;
        const auto day = parseDayText(pieces[0]);
        if (!day) continue;
        listing[*day].insert(*suffix);
    }
    return listing;
}

bool HistoryArchive::makeFolder(State& state) {
    std::error_code error;
    if (std::filesystem::is_directory(folder_, error)) return true;
    // Every folder made on the way is private to the user.
    std::filesystem::path partial;
    for (const auto& piece : folder_) {
        partial /= piece;
        if (partial == partial.root_path() || std::filesystem::is_directory(partial, error)) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            noteDropped(state, errno, "the folder " + folder_.string() + " cannot be made");
            return false;
        }
    }
    return true;
}

void HistoryArchive::forget(State& state, Date dayStart) {
    state.days.erase(dayStart);
    state.hours.erase(dayStart);
    changed(state);
}

void HistoryArchive::changed(State& state) {
    state.listing.reset();
    ++state.changes;
    state.slices.clear();
}

Date HistoryArchive::firstChangingDay(State& state) const {
    Date first = HistoryDay::startOf(Date::now());
    if (state.open) first = std::min(first, state.open->start);
    for (const auto& [day, kinds] : listing(state))
        if (kinds.count(Suffix::head) != 0) {
            first = std::min(first, day);
            break;
        }
    return first;
}

std::uint64_t HistoryArchive::changeCount() const {
    std::lock_guard lock(mutex_);
    return state_.changes;
}

// ---- the open head ---------------------------------------------------------

HistoryArchive::OpenHead* HistoryArchive::openHead(State& state, Date dayStart) {
    if (state.open && state.open->start == dayStart) return &*state.open;
    if (state.open) closeHead(state, true);
    if (!makeFolder(state)) return nullptr;

    const std::filesystem::path path = pathOf(dayStart, headSuffix);
    changed(state);
    forget(state, dayStart);

    int fd = openLockedHead(path);
    if (fd < 0) {
        const int error = errno;
        noteDropped(state, error,
                    error == EWOULDBLOCK ? "the file " + path.string() + " is in use by another process"
                                         : "the file " + path.string() + " cannot be opened");
        return nullptr;
    }

    HistoryHead::Tables tables;
    StoredMinutes stored;
    bool damaged = false;
    const std::optional<Bytes> bytes = readWholeFile(path);
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    if (!bytes) {
        // Unreadable but not empty: whatever the file defined cannot be
        // trusted, so the records that follow define their names afresh.
        damaged = sized && info.st_size > 0;
    } else if (!bytes->empty()) {
        const auto read = HistoryHead::read(*bytes);
        if (read && read->day.start == dayStart) {
            tables = read->tables;
            stored = StoredMinutes(read->day);
            damaged = read->damaged > 0;
            if (read->validLength < bytes->size()) {
                // A torn or damaged tail is cut off.
                if (::ftruncate(fd, static_cast<off_t>(read->validLength)) != 0) damaged = true;
            }
        } else {
            // Not a head of this day: it is set aside, never read again, and
            // a new head starts under the name.
            std::string aside = path.string() + std::string(damagedInfix) + std::to_string(::time(nullptr));
            for (int n = 1; ::access(aside.c_str(), F_OK) == 0 && n < 100; ++n)
                aside = path.string() + std::string(damagedInfix) + std::to_string(::time(nullptr)) + "-" +
                        std::to_string(n);
            const bool moved = ::rename(path.c_str(), aside.c_str()) == 0;
            const int error = errno;
            ::close(fd);
            if (!moved) {
                noteDropped(state, error, "the damaged file " + path.string() + " cannot be set aside");
                return nullptr;
            }
            qCWarning(logHistory, "The history file %s was not readable and was set aside as %s", path.c_str(),
                      aside.c_str());
            fd = openLockedHead(path);
            if (fd < 0) {
                noteDropped(state, errno, "the file " + path.string() + " cannot be opened");
                return nullptr;
            }
        }
    }

    OpenHead head;
    head.start = dayStart;
    head.descriptor = fd;
    head.tables = std::move(tables);
    head.stored = std::move(stored);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    head.fileLength = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    if (head.fileLength == 0) {
        head.tables = {};
        head.pending = HistoryHead::header(dayStart);
    } else if (damaged) {
        head.tables = {};
        head.pending = HistoryHead::record(HistoryHead::RecordType::reset, {});
    }
    state.open = std::move(head);
    noteOpenDay(state);
    return &*state.open;
}

bool HistoryArchive::writePending(State& state, OpenHead& head, bool sync) {
    int error = 0;
    std::size_t done = 0;
    while (done < head.pending.size()) {
        const ssize_t n = ::write(head.descriptor, head.pending.data() + done, head.pending.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) {
            error = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // What was written leaves; the rest goes first at the next write.
    head.pending.erase(head.pending.begin(), head.pending.begin() + static_cast<std::ptrdiff_t>(done));
    head.fileLength += done;
    if (sync) {
        reachedHeld(HeldStep::flushing);
        if (::fsync(head.descriptor) != 0 && error == 0) error = errno;
    }

    if (error != 0) {
        state.status.writeFailing = true;
        state.status.lastError = error;
        if (!state.loggedWriting) {
            state.loggedWriting = true;
            qCWarning(logHistory, "The history file of %s cannot be written (%s); %zu bytes wait",
                      dayText(head.start).c_str(), errorText(error).c_str(), head.pending.size());
        }
        return false;
    }
    state.status.writeFailing = false;
    if (state.loggedWriting && head.pending.empty()) {
        state.loggedWriting = false;
        qCInfo(logHistory, "The history file of %s is written again", dayText(head.start).c_str());
    }
    return true;
}

void HistoryArchive::closeHead(State& state, bool writeFirst) {
    if (!state.open) return;
    OpenHead& head = *state.open;
    if (writeFirst) {
        writePending(state, head, true);
        if (!head.pending.empty()) {
            state.status.lostBytes += static_cast<std::int64_t>(head.pending.size());
            qCWarning(logHistory, "%zu bytes of history of %s are lost: the file cannot be written",
                      head.pending.size(), dayText(head.start).c_str());
        }
    }
    ::close(head.descriptor);
    state.open.reset();
    noteOpenDay(state);
}

bool HistoryArchive::append(State& state, Date date, const std::function<Bytes(OpenHead&, Date)>& writer) {
    if (!nameable(date)) {
        noteDropped(state, EINVAL, "a record is dated outside the years 1 to 9999");
        return false;
    }
    const Date dayStart = HistoryDay::startOf(date);
    OpenHead* head = openHead(state, dayStart);
    if (!head) return false;
    Bytes bytes = writer(*head, dayStart);
    // The head holds it all already.
    if (bytes.empty()) return true;
    if (head->pending.size() + bytes.size() > maxPendingBytes) {
        // Writes have failed for long: the waiting records go, and the file
        // goes on from a clean point (the rest of its header, or a reset
        // record after which names and series are defined again).
        state.status.lostBytes += static_cast<std::int64_t>(head->pending.size());
        qCWarning(logHistory, "%zu bytes of history of %s are dropped: the file has not been writable",
                  head->pending.size(), dayText(dayStart).c_str());
        head->tables = {};
        if (head->fileLength < HistoryHead::headerSize) {
            const Bytes header = HistoryHead::header(dayStart);
            head->pending.assign(header.begin() + static_cast<std::ptrdiff_t>(head->fileLength), header.end());
        } else {
            head->pending = HistoryHead::record(HistoryHead::RecordType::reset, {});
        }
        bytes = writer(*head, dayStart);
    }
    head->pending.insert(head->pending.end(), bytes.begin(), bytes.end());
    noteTaken(state);
    return true;
}

namespace {

// Whether the minute of the day is stored already; one outside the day
// never is.
bool holds(const std::bitset<HistoryDay::minutes>& minutes, std::int64_t index) {
    return index >= 0 && index < HistoryDay::minutes && minutes.test(static_cast<std::size_t>(index));
}

void mark(std::bitset<HistoryDay::minutes>& minutes, std::int64_t index) {
    if (index >= 0 && index < HistoryDay::minutes) minutes.set(static_cast<std::size_t>(index));
}

} // namespace

HistoryArchive::StoredMinutes::StoredMinutes(const HistoryDay& day) {
    for (const auto& [metric, minutes] : day.values)
        for (const auto& [index, value] : minutes) mark(values[metric], index);
    for (const auto& [index, culprit] : day.culprits) mark(culprits, index);
    for (const auto& [index, list] : day.connections) mark(flows, index);
}

bool HistoryArchive::record(const std::map<Metric, MinuteValue>& values, Date minute) {
    if (values.empty()) return false;
    auto lock = lockState();
    return storeValues(state_, values, minute);
}

bool HistoryArchive::record(const std::vector<ConnectionFlow>& flows, Date minute) {
    if (flows.empty()) return false;
    auto lock = lockState();
    return storeFlows(state_, flows, minute);
}

bool HistoryArchive::record(const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths) {
    auto lock = lockState();
    return storeCulprits(state_, culprits, paths);
}

bool HistoryArchive::record(const HistoryEvent& event) {
    auto lock = lockState();
    return storeEvent(state_, event);
}

bool HistoryArchive::storeValues(State& state, const std::map<Metric, MinuteValue>& values, Date minute) {
    if (values.empty()) return false;
    // Chosen once the head is open, from what it holds.
    std::map<Metric, MinuteValue> fresh;
    std::int64_t index = 0;
    const bool taken = append(state, minute, [&](OpenHead& head, Date dayStart) {
        index = HistoryDay::minuteOf(minute, dayStart);
        fresh.clear();
        for (const auto& [metric, value] : values) {
            auto stored = head.stored.values.find(metric);
            if (stored == head.stored.values.end() || !holds(stored->second, index)) fresh.emplace(metric, value);
        }
        if (fresh.empty()) return Bytes();
        return HistoryHead::valuesRecord(fresh, index, head.tables);
    });
    // Marked once taken: the writer may run twice for one record.
    if (taken)
        for (const auto& [metric, value] : fresh) mark(state.open->stored.values[metric], index);
    return taken;
}

bool HistoryArchive::storeFlows(State& state, const std::vector<ConnectionFlow>& flows, Date minute) {
    if (flows.empty()) return false;
    std::int64_t index = 0;
    const bool taken = append(state, minute, [&](OpenHead& head, Date dayStart) {
        index = HistoryDay::minuteOf(minute, dayStart);
        if (holds(head.stored.flows, index)) return Bytes();
        return HistoryHead::flowsRecord(flows, index, head.tables);
    });
    if (taken) mark(state.open->stored.flows, index);
    return taken;
}

bool HistoryArchive::storeCulprits(State& state, const MinuteCulprits& culprits,
                                   const std::map<std::string, std::string>& paths) {
    std::int64_t index = 0;
    const bool taken = append(state, culprits.date, [&](OpenHead& head, Date dayStart) {
        index = HistoryDay::minuteOf(culprits.date, dayStart);
        if (holds(head.stored.culprits, index)) return Bytes();
        return HistoryHead::culpritsRecord(culprits, index, paths, head.tables);
    });
    if (taken) mark(state.open->stored.culprits, index);
    return taken;
}

bool HistoryArchive::storeEvent(State& state, const HistoryEvent& event) {
    return append(state, event.date, [&](OpenHead& head, Date dayStart) {
        return HistoryHead::eventRecord(event, dayStart, head.tables);
    });
}

bool HistoryArchive::flush() {
    auto lock = lockState();
    return flushOpen(state_);
}

bool HistoryArchive::flushOpen(State& state) {
    if (!state.open) return true;
    return writePending(state, *state.open, true) && state.open->pending.empty();
}

// ---- reading days ----------------------------------------------------------

HistoryArchive::LoadedDay HistoryArchive::loadDayDetailed(State& state, Date dayStart, bool useCache) {
    const Listing& files = listing(state);
    std::set<Suffix> kinds;
    if (auto it = files.find(dayStart); it != files.end()) kinds = it->second;
    const bool blockOnly = kinds == std::set<Suffix>{Suffix::block};
    const bool isOpen = state.open && state.open->start == dayStart;

    if (blockOnly && useCache && !isOpen)
        if (auto it = state.days.find(dayStart); it != state.days.end()) return LoadedDay{it->second, false};

    reachedHeld(HeldStep::readingDay);
    LoadedDay loaded;
    std::optional<HistoryDay> day;
    if (kinds.contains(Suffix::block)) {
        const auto bytes = readWholeFile(pathOf(dayStart, blockSuffix));
        if (!bytes) {
            loaded.blockUnreadable = true;
        } else {
            try {
                auto contents =
                    HistoryBlock::decode(*bytes, {HistoryBlock::Section::minutes, HistoryBlock::Section::events,
                                                  HistoryBlock::Section::connections}, dayStart);
                day = contents.day ? std::move(*contents.day) : HistoryDay(dayStart);
            } catch (const std::exception&) {
                loaded.blockUnreadable = true;
            }
        }
    }
    if (kinds.contains(Suffix::head) || isOpen) {
        if (isOpen) writePending(state, *state.open, false);
        auto bytes = readWholeFile(pathOf(dayStart, headSuffix));
        // Records that could not be written yet still belong to the day.
        if (bytes && isOpen) bytes->insert(bytes->end(), state.open->pending.begin(), state.open->pending.end());
        if (bytes) {
            auto read = HistoryHead::read(*bytes);
            // A head of another day under this name is not this day's.
            if (read && read->day.start == dayStart) {
                if (day)
                    day->merge(read->day);
                else
                    day = std::move(read->day);
            }
        }
    }
    if (!day) return loaded;
    loaded.day = std::make_shared<const HistoryDay>(std::move(*day));
    if (useCache && blockOnly && !isOpen) {
        if (state.days.size() >= daysCached && !state.days.contains(dayStart)) state.days.erase(state.days.begin());
        state.days[dayStart] = loaded.day;
    }
    return loaded;
}

std::shared_ptr<const HistoryDay> HistoryArchive::loadDay(State& state, Date dayStart, bool useCache) {
    return loadDayDetailed(state, dayStart, useCache).day;
}

std::shared_ptr<const HistoryHours> HistoryArchive::loadHours(State& state, Date dayStart) {
    const Listing& files = listing(state);
    std::set<Suffix> kinds;
    if (auto it = files.find(dayStart); it != files.end()) kinds = it->second;
    const bool blockOnly = kinds == std::set<Suffix>{Suffix::block};
    const bool isOpen = state.open && state.open->start == dayStart;

    if (blockOnly && !isOpen) {
        if (auto it = state.hours.find(dayStart); it != state.hours.end()) return it->second;
        if (auto shared = hoursOfBlock(pathOf(dayStart, blockSuffix), dayStart)) {
            keepHours(state.hours, hoursCached, dayStart, shared);
            return shared;
        }
    }
    const auto day = loadDay(state, dayStart, true);
    if (!day) return nullptr;
    return std::make_shared<const HistoryHours>(day->hours());
}

std::shared_ptr<const HistoryDay> HistoryArchive::lockedDay(Date dayStart) {
    auto lock = lockState();
    return loadDay(state_, dayStart, true);
}

// ---- compaction, pruning, erasing -----------------------------------------

std::int64_t HistoryArchive::compact(Date now) {
    const Date today = HistoryDay::startOf(now);
    std::vector<Date> selected;
    {
        auto lock = lockState();
        for (const auto& [day, kinds] : listing(state_))
            if (day < today && kinds.contains(Suffix::head)) selected.push_back(day);
    }
    std::int64_t compacted = 0;
    for (const Date day : selected) {
        auto lock = lockState();
        if (compactDay(state_, day)) ++compacted;
    }
    return compacted;
}

bool HistoryArchive::compactDay(State& state, Date dayStart) {
    if (state.open && state.open->start == dayStart) {
        // Records that cannot be written yet stay pending in the open head
        // rather than being lost; the day is compacted on a later pass.
        if (!writePending(state, *state.open, true) || !state.open->pending.empty()) return false;
        closeHead(state, false);
    }
    const std::filesystem::path headPath = pathOf(dayStart, headSuffix);
    const std::filesystem::path blockPath = pathOf(dayStart, blockSuffix);
    const std::filesystem::path temporaryPath = pathOf(dayStart, temporarySuffix);

    // The head's lock is held until the day is done, so no other process
    // appends to it meanwhile; a head held by another process is left alone.
    Descriptor lockHolder(::open(headPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!lockHolder.valid() || ::flock(lockHolder.get(), LOCK_EX | LOCK_NB) != 0) return false;
    reachedStep(CompactionStep::headLocked);

    struct stat info {};
    if (::stat(blockPath.c_str(), &info) == 0) {
        // A block of a newer format is never overwritten.
        const auto existing = readWholeFile(blockPath);
        if (!existing) return false;
        const auto version = HistoryBlock::version(*existing);
        if (!version || *version > HistoryBlock::formatVersion) return false;
    }

    // A block that does not decode at all is left in place with the head, as
    // a block of a newer format is: rewriting the day would drop it for good.
    const LoadedDay loaded = loadDayDetailed(state, dayStart, false);
    if (loaded.blockUnreadable || !loaded.day) return false;

    Bytes bytes;
    try {
        bytes = HistoryBlock::encode(*loaded.day);
    } catch (...) {
        return false;
    }

    // The archive's lock is held, so the temporary file has a fixed name that
    // opening the archive cleans up after an interrupted compaction.
    AtomicFile block(blockPath, temporaryPath, 0600);
    if (block.error() != 0) return false;
    changed(state);
    reachedStep(CompactionStep::temporaryCreated);
    if (!block.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        qCWarning(logHistory, "The history of %s cannot be compacted: %s", dayText(dayStart).c_str(),
                  errorText(block.error()).c_str());
        return false;
    }
    reachedStep(CompactionStep::temporaryWritten);
    // The block replaces the head only once it is surely on disk.
    if (!block.sync()) return false;
    reachedStep(CompactionStep::temporarySynced);
    if (!block.commit()) return false;
    // The folder is synced inside the commit, right after the rename.
    reachedStep(CompactionStep::renamed);
    reachedStep(CompactionStep::folderSynced);

    ::unlink(headPath.c_str());
    changed(state);
    forget(state, dayStart);
    reachedStep(CompactionStep::headRemoved);
    return true;
}

std::int64_t HistoryArchive::prune(std::int64_t keeping, Date now) {
    const Date today = HistoryDay::startOf(now);
    const double keptDays = static_cast<double>(std::max<std::int64_t>(keeping - 1, 0));
    const Date cutoff = today.adding(-keptDays * secondsPerDay);

    auto lock = lockState();
    std::set<Date> days;
    for (const auto& [day, kinds] : listing(state_)) days.insert(day);
    if (state_.open) days.insert(state_.open->start);

    // Days with data that pruning would delete, and those it would keep.
    std::optional<Date> newestOld;
    std::optional<Date> oldestKept;
    std::int64_t kept = 0;
    for (const Date day : days) {
        if (day < cutoff)
            newestOld = day;
        else if (day <= today) {
            if (!oldestKept) oldestKept = day;
            ++kept;
        }
    }
    if (newestOld) {
        // A wide gap between the days to delete and the days to keep is what
        // a clock set far ahead produces (as does a machine left unused for
        // that long): nothing is deleted until the days after the gap have
        // data of their own for a while.
        const double gap = oldestKept.value_or(today).secondsSince(*newestOld) / secondsPerDay;
        const std::int64_t window = std::max<std::int64_t>(keeping, 1);
        const std::int64_t trusted = std::min(window, daysTrustedAfterGap);
        if (gap > static_cast<double>(std::max(window, suspiciousGapDays)) && kept < trusted) {
            qCWarning(logHistory,
                      "History before %s is kept for now: the newest of it is %.0f days older than the rest",
                      dayText(cutoff).c_str(), gap);
            return 0;
        }
    }
    reachedHeld(HeldStep::pruning);
    return removeDays(state_, cutoff);
}

std::int64_t HistoryArchive::removeDays(State& state, Date cutoff) {
    std::vector<std::filesystem::path> doomed;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto pieces = dotPieces(name);
        if (pieces.empty()) continue;
        const auto day = parseDayText(pieces[0]);
        if (!day || !(*day < cutoff)) continue;
        if (state.open && state.open->start == *day) continue;
        doomed.push_back(it->path());
        forget(state, *day);
    }
    std::int64_t removed = 0;
    for (const auto& path : doomed)
        if (::unlink(path.c_str()) == 0) ++removed;
    // Pruning with nothing to delete (most passes) keeps the kept slices.
    if (doomed.empty())
        state.listing.reset();
    else
        changed(state);
    return removed;
}

std::int64_t HistoryArchive::bytesUsed() {
    bool erasing = false;
    {
        std::lock_guard inbox(inboxMutex_);
        erasing = erasesHanded_ > 0;
    }
    // An erase handed over is done first, so that what is measured after
    // deleting the history is what is left of it.
    if (erasing) {
        const auto settled = lockState();
    }
    std::int64_t total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) total += info.st_size;
    }
    return total;
}

void HistoryArchive::removeAllFiles() {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    for (const auto& path : entries) std::filesystem::remove(path, error);
}

void HistoryArchive::erase() {
    auto lock = lockState();
    eraseState(state_);
}

void HistoryArchive::eraseState(State& state) {
    closeHead(state, false);
    state.days.clear();
    state.hours.clear();
    changed(state);
    removeAllFiles();
}

std::vector<Date> HistoryArchive::dayStarts() {
    std::set<Date> days;
    for (const auto& [day, kinds] : readListing(folder_)) days.insert(day);
    const double open = openDay_.load();
    if (!std::isnan(open)) days.insert(Date{open});
    return {days.begin(), days.end()};
}

// ---- queries ---------------------------------------------------------------

std::vector<Date> HistoryArchive::dayStarts(Date from, Date to) {
    const Date first = HistoryDay::startOf(from);
    std::vector<Date> out;
    for (const Date day : dayStarts())
        if (first <= day && day <= to) out.push_back(day);
    return out;
}

std::optional<HistoryDay> HistoryArchive::day(Date date) {
    if (!nameable(date)) return std::nullopt;
    const auto day = lockedDay(HistoryDay::startOf(date));
    if (!day) return std::nullopt;
    return *day;
}

std::optional<HistoryHours> HistoryArchive::hours(Date date) {
    if (!nameable(date)) return std::nullopt;
    std::shared_ptr<const HistoryHours> hours;
    {
        auto lock = lockState();
        hours = loadHours(state_, HistoryDay::startOf(date));
    }
    if (!hours) return std::nullopt;
    return *hours;
}

HistoryArchive::Recent HistoryArchive::recent(Date since, Date until) {
    Recent result;
    for (const Date dayStart : dayStarts(since, until)) {
        const auto day = lockedDay(dayStart);
        if (!day) continue;
        for (const auto& [metric, minutes] : day->values) {
            auto& points = result.minutes[metric];
            for (const auto& [minute, value] : minutes) {
                const Date date = day->dateOfMinute(minute).adding(30);
                if (since <= date && date <= until) points.push_back(HistoryPoint{date, value.mean});
            }
        }
        for (const auto& [minute, record] : day->culprits)
            if (since <= record.date && record.date <= until) result.culprits.push_back(record);
        for (const auto& [name, path] : day->paths) result.paths[name] = path;
    }
    for (auto& [metric, points] : result.minutes)
        std::sort(points.begin(), points.end(), [](const HistoryPoint& a, const HistoryPoint& b) {
            return a.date.sinceReferenceDate < b.date.sinceReferenceDate;
        });
    std::stable_sort(result.culprits.begin(), result.culprits.end(),
                     [](const MinuteCulprits& a, const MinuteCulprits& b) {
                         return a.date.sinceReferenceDate < b.date.sinceReferenceDate;
                     });
    return result;
}

std::vector<HistoryEvent> HistoryArchive::events(Date since, Date until) {
    std::vector<HistoryEvent> result;
    for (const Date dayStart : dayStarts(since, until)) {
        const auto day = lockedDay(dayStart);
        if (!day) continue;
        for (const auto& event : day->events)
            if (since <= event.date && event.date <= until) result.push_back(event);
    }
    return result;
}

bool HistoryArchive::importDay(const std::map<Metric, std::vector<HistoryPoint>>& minutes,
                               const std::vector<MinuteCulprits>& culprits,
                               const std::map<std::string, std::string>& paths) {
    std::map<Date, std::map<Metric, MinuteValue>> byMinute;
    for (const auto& [metric, points] : minutes) {
        if (!metric.key()) continue;
        for (const auto& point : points) {
            const Date minute = Date::fromUnix(std::floor(point.date.unixSeconds() / 60) * 60);
            if (!std::isfinite(minute.sinceReferenceDate)) continue;
            byMinute[minute][metric] = MinuteValue{point.value, point.value};
        }
    }
    bool complete = true;
    for (const auto& [minute, values] : byMinute) {
        if (values.empty()) continue;
        auto lock = lockState();
        complete &= append(state_, minute, [&, minute = minute, &values = values](OpenHead& head, Date dayStart) {
            return HistoryHead::valuesRecord(values, HistoryDay::minuteOf(minute, dayStart), head.tables);
        });
    }
    std::vector<MinuteCulprits> sorted = culprits;
    std::stable_sort(sorted.begin(), sorted.end(), [](const MinuteCulprits& a, const MinuteCulprits& b) {
        return a.date.sinceReferenceDate < b.date.sinceReferenceDate;
    });
    for (const auto& record : sorted) {
        auto lock = lockState();
        complete &= append(state_, record.date, [&](OpenHead& head, Date dayStart) {
            return HistoryHead::culpritsRecord(record, HistoryDay::minuteOf(record.date, dayStart), paths, head.tables);
        });
    }
    auto lock = lockState();
    if (state_.open) complete &= writePending(state_, *state_.open, true) && state_.open->pending.empty();
    changed(state_);
    return complete;
}

HistorySlice HistoryArchive::slice(Date from, Date to, double step, std::string_view timeZone, std::stop_token stop) {
    // From hour steps on, the slice takes each day's hour records. Those of
    // finished days not cached yet are read and decoded on a few threads,
    // each day on its own, while the slice adds up the days already read: a
    // long look-back costs a fraction of the time it would one day after the
    // other.
    const std::string zone(timeZone);
    const auto sameSpan = [&](const CachedSlice& kept) {
        return kept.from == from && kept.to == to && kept.step == step && kept.timeZone == zone;
    };
    std::uint64_t changes = 0;
    bool keepable = false;
    {
        auto lock = lockState();
        changes = state_.changes;
        auto& kept = state_.slices;
        const auto found = std::find_if(kept.begin(), kept.end(), sameSpan);
        if (found != kept.end() && found->changes == changes) {
            std::rotate(kept.begin(), found, found + 1);
            ++state_.status.slicesReused;
            return *kept.front().slice;
        }
        keepable = std::isfinite(from.sinceReferenceDate) && std::isfinite(to.sinceReferenceDate) &&
                   std::isfinite(step) && !(firstChangingDay(state_) < to);
    }
    HistorySlice result = cutSlice(from, to, step, timeZone, stop);
    if (keepable && !stop.stop_requested()) {
        std::size_t cells = result.culprits.size() + result.paths.size() + result.events.size() +
                            result.connections.size() + result.unreadableDays.size();
        for (const auto& [metric, points] : result.values) cells += points.size();
        for (const auto& [metric, points] : result.maxima) cells += points.size();
        for (const auto& bucket : result.culprits)
            cells += bucket.apps.cpu.size() + bucket.apps.memory.size() + bucket.apps.energy.size() +
                     bucket.apps.disk.size() + bucket.apps.network.size();
        std::lock_guard lock(mutex_);
        // A change while cutting may have been missed by the cut: such a
        // slice is handed back but not kept.
        if (cells <= sliceCellsCached && state_.changes == changes) {
            auto& kept = state_.slices;
            std::erase_if(kept, sameSpan);
            kept.insert(kept.begin(), CachedSlice{from, to, step, zone, changes, cells,
                                                  std::make_shared<const HistorySlice>(result)});
            std::size_t total = 0;
            std::size_t count = 0;
            for (const auto& slice : kept) {
                if (count == slicesCached || total + slice.cells > sliceCellsCached) break;
                total += slice.cells;
                ++count;
            }
            kept.resize(count);
        }
    }
    return result;
}

HistorySlice HistoryArchive::cutSlice(Date from, Date to, double step, std::string_view timeZone,
                                      std::stop_token stop) {
    std::shared_ptr<Preload> preload;
    HistorySlice::Source source;
    source.dayStarts = [this, step, &preload, stop](Date first, Date last) {
        auto days = dayStarts(first, last);
        if (step >= 3600) {
            preload = startPreload(days, first, last, stop);
        } else {
            // The few days read whole, one after the other, are asked of
            // the disk at once first.
            for (const Date day : days) adviseBlockRead(pathOf(day, blockSuffix), true);
        }
        return days;
    };
    source.day = [this](Date dayStart) { return lockedDay(dayStart); };
    source.hours = [this, &preload](Date dayStart) {
        if (preload)
            if (auto hours = preloaded(*preload, dayStart)) return hours;
        auto lock = lockState();
        return loadHours(state_, dayStart);
    };
    struct Finisher {
        HistoryArchive& archive;
        std::shared_ptr<Preload>& preload;
        ~Finisher() {
            if (preload) archive.finishPreload(*preload);
        }
    } finisher{*this, preload};
    return HistorySlice::make(from, to, step, timeZone, source, std::move(stop));
}

struct HistoryArchive::Preload {
    // Days cached already.
    std::map<Date, std::shared_ptr<const HistoryHours>> cached;
    // Days to read, ascending, and where each one is.
    std::vector<Date> toRead;
    std::map<Date, std::size_t> places;
    std::vector<std::shared_ptr<const HistoryHours>> read;
    std::vector<bool> done;
    std::atomic<std::size_t> next{0};
    // The place of the day the slice asked for last: a day further than
    // `ahead` past it waits, so that the days read stay few and their memory
    // is used again by the next ones instead of coming fresh from the
    // system (and going back to it) day after day.
    std::size_t asked = 0;
    std::size_t ahead = 0;
    std::condition_variable movedOn;
    std::mutex mutex;
    std::condition_variable readOne;
    std::vector<std::thread> threads;
    // Days added up over the whole day are taken by the slice alone: the
    // last one handed over, and those the slice is done with, which the
    // reading threads free once they have read every day, so that the
    // slice's own thread does not spend its time on it.
    std::shared_ptr<const HistoryHours> handed;
    std::vector<std::shared_ptr<const HistoryHours>> spent;
    std::condition_variable spentOne;
    bool finishing = false;
};

std::shared_ptr<HistoryArchive::Preload> HistoryArchive::startPreload(const std::vector<Date>& days, Date first,
                                                                      Date end, std::stop_token stop) {
    auto preload = std::make_shared<Preload>();
    {
        auto lock = lockState();
        const Listing& files = listing(state_);
        for (const Date dayStart : days) {
            auto it = files.find(dayStart);
            // A day with a head, open or not, is read whole under the lock.
            if (it == files.end() || it->second != std::set<Suffix>{Suffix::block}) continue;
            if (state_.open && state_.open->start == dayStart) continue;
            if (auto cached = state_.hours.find(dayStart); cached != state_.hours.end())
                preload->cached[dayStart] = cached->second;
            else
                preload->toRead.push_back(dayStart);
        }
    }
    const std::size_t count = preload->toRead.size();
    for (std::size_t i = 0; i < count; ++i) preload->places[preload->toRead[i]] = i;
    preload->read.resize(count);
    preload->done.resize(count, false);
    // A day wholly inside the span gives its flows added up: the slice takes
    // them all. Such a day is not what `hours` answers, so it is not cached.
    auto work = [this, preload = preload.get(), first, end, stop](std::size_t thread, std::size_t threads) {
        // The parts of the days' files that will be read are asked of the
        // disk at once, each thread for its share, so that a look-back over
        // files not in memory waits for one full queue of reads instead of
        // for each day in turn.
        for (std::size_t i = thread; i < preload->toRead.size() && !stop.stop_requested(); i += threads)
            adviseBlockRead(pathOf(preload->toRead[i], blockSuffix), false);
        for (std::size_t i; (i = preload->next.fetch_add(1, std::memory_order_relaxed)) < preload->toRead.size();) {
            std::shared_ptr<const HistoryHours> hours;
            const Date dayStart = preload->toRead[i];
            const bool whole = dayStart >= first && dayStart.adding(23 * 3600.0) < end;
            std::vector<std::shared_ptr<const HistoryHours>> freeing;
            bool finishing = false;
            {
                std::unique_lock lock(preload->mutex);
                preload->movedOn.wait(lock, [&] { return preload->finishing || i < preload->asked + preload->ahead; });
                finishing = preload->finishing;
                freeing.swap(preload->spent);
            }
            freeing.clear();
            if (!stop.stop_requested() && !finishing) {
                try {
                    hours = hoursOfBlock(pathOf(dayStart, blockSuffix), dayStart,
                                         whole ? HistoryBlock::HourFlows::merged : HistoryBlock::HourFlows::byHour);
                } catch (...) {
                    // Left to the day-by-day reading, which copes with it.
                }
            }
            {
                std::lock_guard lock(preload->mutex);
                preload->read[i] = std::move(hours);
                preload->done[i] = true;
            }
            preload->readOne.notify_all();
        }
        for (;;) {
            std::vector<std::shared_ptr<const HistoryHours>> freeing;
            {
                std::unique_lock lock(preload->mutex);
                preload->spentOne.wait(lock, [&] { return preload->finishing || !preload->spent.empty(); });
                if (preload->spent.empty()) return;
                freeing.swap(preload->spent);
            }
            freeing.clear();
        }
    };
    // A thread for every 16 days, at most eight and no more than the cores
    // this process may run on: the disk is kept busy by the requests made
    // up front, not by threads waiting on it.
    const std::size_t threads = std::min<std::size_t>({8, usableCores(), (count + 15) / 16});
    preload->ahead = 4 * std::max<std::size_t>(threads, 1);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            preload->threads.emplace_back(work, t, threads);
        } catch (const std::system_error&) {
            break; // no more threads to be had: fewer do the work
        }
    }
    if (preload->threads.empty()) {
        // Nothing reads ahead: each day is read when the slice asks for it.
        preload->toRead.clear();
        preload->places.clear();
    }
    return preload;
}

std::shared_ptr<const HistoryHours> HistoryArchive::preloaded(Preload& preload, Date dayStart) {
    if (auto it = preload.cached.find(dayStart); it != preload.cached.end()) return it->second;
    auto slot = preload.places.find(dayStart);
    if (slot == preload.places.end()) return nullptr;
    std::unique_lock lock(preload.mutex);
    if (slot->second > preload.asked) {
        preload.asked = slot->second;
        preload.movedOn.notify_all();
    }
    preload.readOne.wait(lock, [&] { return preload.done[slot->second]; });
    // The slice asks for a day once it is done with the one before.
    if (preload.handed) {
        preload.spent.push_back(std::move(preload.handed));
        preload.spentOne.notify_one();
    }
    auto& read = preload.read[slot->second];
    // A day with its flows added up is not kept in the cache: its memory
    // goes as soon as the slice is done with it instead of the whole span
    // staying in memory to the end.
    if (read && read->dayConnections) {
        preload.handed = std::move(read);
        return preload.handed;
    }
    return read;
}

void HistoryArchive::finishPreload(Preload& preload) {
    // Days not started yet are left unread.
    preload.next.store(preload.toRead.size(), std::memory_order_relaxed);
    {
        std::lock_guard lock(preload.mutex);
        preload.finishing = true;
    }
    preload.spentOne.notify_all();
    preload.movedOn.notify_all();
    for (auto& thread : preload.threads) thread.join();
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < preload.toRead.size(); ++i)
        if (preload.read[i] && !preload.read[i]->dayConnections)
            keepHours(state_.hours, hoursCached, preload.toRead[i], preload.read[i]);
}

} // namespace tavrick
