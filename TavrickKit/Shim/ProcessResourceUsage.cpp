#include "Shim/ProcessResourceUsage.h"

#include "Shim/ShimRoot.h"

#include "Support/KeptFile.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Larger files than this (a status with a vast group list) are not read.
constexpr std::size_t fileLimit = 1u << 20;

// "PID/file", the path of a process's file below the proc folder.
struct ProcessPath {
    ProcessPath(std::int32_t pid, std::string_view file) {
        auto [end, error] = std::to_chars(text, text + 16, pid);
        (void)error;
        *end++ = '/';
        std::memcpy(end, file.data(), file.size());
        end[file.size()] = '\0';
    }
    char text[40];
};

// A process's file below the proc folder, opened for reading; -1 with
// errno set when it cannot be.
int openFile(int proc, std::int32_t pid, std::string_view file) {
    if (pid <= 0 || proc < 0) {
        errno = pid <= 0 ? ESRCH : EBADF;
        return -1;
    }
    const ProcessPath path(pid, file);
    return ::openat(proc, path.text, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// The whole text of an open file, read from its start into a buffer kept
// by the thread, so a sampler that reads every process's files each tick
// allocates nothing. A proc file makes its text afresh on a read at offset
// 0, so a descriptor kept open reads the current figures each time, and a
// process's file comes whole to one read with room for it. Nothing when it
// cannot be read or is larger than the limit.
std::optional<std::string_view> readOpen(int fd) {
    thread_local std::string buffer(16384, '\0');
    if (fd < 0) {
        errno = EBADF;
        return std::nullopt;
    }
    auto text = tavrick::readFromStart(fd, buffer, fileLimit + 1, tavrick::TextEnd::shortRead);
    if (text && text->size() > fileLimit) {
        errno = EFBIG;
        return std::nullopt;
    }
    return text;
}

// The whole file, opened for this one read.
std::optional<std::string_view> readFile(int proc, std::int32_t pid, std::string_view file) {
    const int fd = openFile(proc, pid, file);
    if (fd < 0) return std::nullopt;
    auto text = readOpen(fd);
    const int error = errno;
    ::close(fd);
    if (!text) errno = error;
    return text;
}

std::uint64_t ticksToNanoseconds(std::uint64_t ticks) {
    static const long hz = [] {
        long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? v : 100;
    }();
    const std::uint64_t h = static_cast<std::uint64_t>(hz);
    return (ticks / h) * 1000000000ull + (ticks % h) * 1000000000ull / h;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next run of non-blank characters of `text` from `at`, moving `at`
// past it; empty at the end.
std::string_view nextWord(std::string_view text, std::size_t& at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    const std::size_t begin = at;
    while (at < text.size() && !isBlank(text[at])) ++at;
    return text.substr(begin, at - begin);
}

// The value after a key's colon: a whole number, in bytes when "kB"
// follows it.
std::optional<std::uint64_t> fieldValue(std::string_view rest) {
    std::size_t at = 0;
    const std::string_view number = nextWord(rest, at);
    if (number.empty()) return std::nullopt;
    auto value = tavrick::parseWholeNumber<std::uint64_t>(number);
    if (!value) return std::nullopt;
    if (nextWord(rest, at) == "kB") {
        if (*value > UINT64_MAX / 1024) return std::nullopt;
        return *value * 1024;
    }
    return value;
}

// The values of the "Key: value [kB]" lines of /proc/PID/status or io
// named by `keys`, each from the first line with its key (nothing when
// that line does not parse or there is none). One walk over the text for
// every key: it is read for every process on every tick.
template <std::size_t N>
std::array<std::optional<std::uint64_t>, N> fields(std::string_view text, const std::string_view (&keys)[N]) {
    std::array<std::optional<std::uint64_t>, N> values;
    std::array<bool, N> found{};
    std::size_t left = N;
    std::size_t start = 0;
    while (left > 0 && start < text.size()) {
        const char* newline =
            static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
        const std::size_t end = newline ? static_cast<std::size_t>(newline - text.data()) : text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        for (std::size_t k = 0; k < N; ++k) {
            const std::string_view key = keys[k];
            if (found[k] || line.size() <= key.size() || line[key.size()] != ':' ||
                line.compare(0, key.size(), key) != 0)
                continue;
            found[k] = true;
            --left;
            values[k] = fieldValue(line.substr(key.size() + 1));
            break;
        }
    }
    return values;
}

// A field of the stat line that must be all digits (a '-' first allowed
// for a signed one).
template <class T>
bool statNumber(const char* begin, const char* end, T& out) {
    const auto [stop, error] = std::from_chars(begin, end, out);
    return error == std::errc() && stop == end && begin != end;
}

// The fields of a stat line after the name, which sits in parentheses and
// may itself hold spaces and parentheses: the fields start after the last
// ')'. The state, the third field of the line, is the first here. One walk
// over the line, taking the numbers as it passes them: it is read for every
// process on every tick.
bool parseStat(std::string_view text, tavrick_proc_stat& out) {
    const void* close = ::memrchr(text.data(), ')', text.size());
    if (!close) return false;
    const char* at = static_cast<const char*>(close) + 1;
    const char* const end = text.data() + text.size();
    tavrick_proc_stat stat{};
    std::uint64_t user = 0, system = 0, start = 0;
    std::size_t count = 0;
    for (; count < 22; ++count) {
        while (at < end && (*at == ' ' || *at == '\n')) ++at;
        if (at >= end) break;
        const char* const begin = at;
        while (at < end && *at != ' ' && *at != '\n') ++at;
        bool read = true;
        switch (count) {
        case 0:
            read = at - begin == 1;
            stat.state = *begin;
            break;
        case 7: read = statNumber(begin, at, stat.minor_faults); break;
        case 9: read = statNumber(begin, at, stat.major_faults); break;
        case 11: read = statNumber(begin, at, user); break;
        case 12: read = statNumber(begin, at, system); break;
        case 17: read = statNumber(begin, at, stat.threads); break;
        case 19: read = statNumber(begin, at, start); break;
        case 20: read = statNumber(begin, at, stat.virtual_size); break;
        case 21: read = statNumber(begin, at, stat.resident_pages); break;
        default: break;
        }
        if (!read) return false;
    }
    if (count < 22) return false;
    stat.user_time = ticksToNanoseconds(user);
    stat.system_time = ticksToNanoseconds(system);
    stat.start = ticksToNanoseconds(start);
    out = stat;
    return true;
}

std::atomic<std::int32_t> flavorCache{-1};

} // namespace

extern "C" int32_t tavrick_rusage_flavor(void) {
    std::int32_t cached = flavorCache.load(std::memory_order_relaxed);
    if (cached >= 0) return cached;
    // Linux counts no energy per process, so the record never carries it.
    flavorCache.store(4, std::memory_order_relaxed);
    return 4;
}

extern "C" int32_t tavrick_proc_open(const char* root) {
    try {
        const auto path = tavrick::shim::rootOf(root).path("/proc");
        return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } catch (...) {
        return -1;
    }
}

namespace {

// The answer of `read`, which fills `*out` and answers 0, or answers
// otherwise: `*out` is left all zeros unless it answered 0, whatever it threw.
template <typename Out, typename Read>
int32_t zeroedUnlessRead(Out* out, Read read) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    try {
        const int32_t result = read();
        if (result != 0) std::memset(out, 0, sizeof *out);
        return result;
    } catch (...) {
        std::memset(out, 0, sizeof *out);
        return -1;
    }
}

int32_t statFrom(const std::optional<std::string_view>& text, tavrick_proc_stat* out) {
    tavrick_proc_stat stat{};
    if (!text) return -1;
    if (!parseStat(*text, stat)) {
        errno = EINVAL;
        return -1;
    }
    *out = stat;
    return 0;
}

int32_t diskioFrom(const std::optional<std::string_view>& text, uint64_t* bytesRead, uint64_t* bytesWritten) {
    if (!text) return -1;
    static constexpr std::string_view keys[] = {"read_bytes", "write_bytes"};
    const auto [read, written] = fields(*text, keys);
    if (!read || !written) {
        errno = EINVAL;
        return -1;
    }
    *bytesRead = *read;
    *bytesWritten = *written;
    return 0;
}

} // namespace

extern "C" int32_t tavrick_proc_open_file(int32_t proc, int32_t pid, const char* file) {
    if (!file || !*file || std::strchr(file, '/')) {
        errno = EINVAL;
        return -1;
    }
    return openFile(proc, pid, file);
}

extern "C" int32_t tavrick_proc_is_procfs(int32_t proc) {
    struct statfs info {};
    return proc >= 0 && ::fstatfs(proc, &info) == 0 && info.f_type == PROC_SUPER_MAGIC ? 1 : 0;
}

extern "C" int32_t tavrick_proc_reread_stat(int32_t fd, tavrick_proc_stat* out) {
    return zeroedUnlessRead(out, [&] { return statFrom(readOpen(fd), out); });
}

extern "C" int32_t tavrick_proc_reread_diskio(int32_t fd, uint64_t* bytesRead, uint64_t* bytesWritten) {
    if (!bytesRead || !bytesWritten) return -1;
    *bytesRead = *bytesWritten = 0;
    try {
        return diskioFrom(readOpen(fd), bytesRead, bytesWritten);
    } catch (...) {
        *bytesRead = *bytesWritten = 0;
        return -1;
    }
}

extern "C" int32_t tavrick_proc_read_stat(int32_t proc, int32_t pid, tavrick_proc_stat* out) {
    return zeroedUnlessRead(out, [&] { return statFrom(readFile(proc, pid, "stat"), out); });
}

extern "C" int32_t tavrick_proc_read_status(int32_t proc, int32_t pid, tavrick_proc_status* out) {
    return zeroedUnlessRead(out, [&]() -> int32_t {
        const auto text = readFile(proc, pid, "status");
        if (!text) return -1;
        // A kernel thread has no memory lines.
        static constexpr std::string_view keys[] = {"VmRSS", "RssAnon", "VmSwap"};
        const auto [resident, anonymous, swapped] = fields(*text, keys);
        out->resident_size = resident.value_or(0);
        out->footprint = anonymous.value_or(0) + swapped.value_or(0);
        for (auto line : tavrick::split(*text, '\n')) {
            if (!tavrick::startsWith(line, "Uid:")) continue;
            // Real, effective, saved and file-system user.
            auto ids = tavrick::splitWhitespace(line.substr(4));
            if (ids.size() < 2) break;
            if (auto uid = tavrick::parseWholeNumber<std::uint32_t>(ids[1])) {
                out->uid = *uid;
                out->has_uid = 1;
            }
            break;
        }
        return 0;
    });
}

extern "C" int32_t tavrick_proc_read_diskio(int32_t proc, int32_t pid, uint64_t* bytesRead, uint64_t* bytesWritten) {
    if (!bytesRead || !bytesWritten) return -1;
    *bytesRead = *bytesWritten = 0;
    try {
        return diskioFrom(readFile(proc, pid, "io"), bytesRead, bytesWritten);
    } catch (...) {
        *bytesRead = *bytesWritten = 0;
        return -1;
    }
}

namespace {

// The first `N` blank-separated whole numbers of a one-line file.
template <std::size_t N>
bool leadingNumbers(std::string_view text, std::uint64_t (&out)[N]) {
    std::size_t at = 0;
    for (auto& value : out) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        const std::size_t begin = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\n') ++at;
        if (!statNumber(text.data() + begin, text.data() + at, value)) return false;
    }
    return true;
}

int32_t statmFrom(const std::optional<std::string_view>& text, tavrick_proc_statm* out) {
    if (!text) return -1;
    // size resident shared text lib data dt
    std::uint64_t numbers[3];
    if (!leadingNumbers(*text, numbers) || numbers[2] > numbers[1]) {
        errno = EINVAL;
        return -1;
    }
    out->size = numbers[0];
    out->resident = numbers[1];
    out->shared = numbers[2];
    return 0;
}

int32_t schedstatFrom(const std::optional<std::string_view>& text, tavrick_proc_schedstat* out) {
    if (!text) return -1;
    std::uint64_t numbers[3];
    if (!leadingNumbers(*text, numbers)) {
        errno = EINVAL;
        return -1;
    }
    out->run_time = numbers[0];
    out->wait_time = numbers[1];
    out->runs = numbers[2];
    return 0;
}

} // namespace

extern "C" uint64_t tavrick_proc_page_size(void) {
    static const std::uint64_t pageSize = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::uint64_t>(size) : 4096u;
    }();
    return pageSize;
}

extern "C" int32_t tavrick_proc_read_statm(int32_t proc, int32_t pid, tavrick_proc_statm* out) {
    return zeroedUnlessRead(out, [&] { return statmFrom(readFile(proc, pid, "statm"), out); });
}

extern "C" int32_t tavrick_proc_reread_statm(int32_t fd, tavrick_proc_statm* out) {
    return zeroedUnlessRead(out, [&] { return statmFrom(readOpen(fd), out); });
}

extern "C" int32_t tavrick_proc_reread_schedstat(int32_t fd, tavrick_proc_schedstat* out) {
    return zeroedUnlessRead(out, [&] { return schedstatFrom(readOpen(fd), out); });
}

extern "C" int32_t tavrick_proc_read_anonymous(int32_t proc, int32_t pid, uint64_t* bytes) {
    if (!bytes) return -1;
    *bytes = 0;
    tavrick_proc_statm pages{};
    if (tavrick_proc_read_statm(proc, pid, &pages) != 0) return -1;
    const std::uint64_t pageSize = tavrick_proc_page_size();
    if (pages.resident - pages.shared > UINT64_MAX / pageSize) {
        errno = EINVAL;
        return -1;
    }
    *bytes = (pages.resident - pages.shared) * pageSize;
    return 0;
}

extern "C" int32_t tavrick_proc_read_image(int32_t proc, int32_t pid, uint8_t uuid[16]) {
    if (!uuid) return -1;
    std::memset(uuid, 0, 16);
    if (pid <= 0 || proc < 0) return -1;
    // The executable's identity changes when the process runs another
    // program or the file is replaced.
    const ProcessPath path(pid, "exe");
    struct stat exe {};
    if (::fstatat(proc, path.text, &exe, 0) != 0) return -1;
    const std::uint64_t ino = exe.st_ino, dev = exe.st_dev, ctime = static_cast<std::uint64_t>(exe.st_ctime);
    for (int i = 0; i < 8; ++i) uuid[i] = static_cast<std::uint8_t>(ino >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i) uuid[8 + i] = static_cast<std::uint8_t>(dev >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) uuid[12 + i] = static_cast<std::uint8_t>(ctime >> (24 - 8 * i));
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x80);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);
    return 0;
}

extern "C" int32_t tavrick_rusage(const char* rootPath, int32_t pid, tavrick_rusage_info* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    if (pid <= 0) return -1;
    const int proc = tavrick_proc_open(rootPath);
    if (proc < 0) return -1;
    tavrick_proc_stat stat{};
    tavrick_proc_status status{};
    tavrick_rusage_info info{};
    // Another user's io is closed to an unprivileged reader: then the whole
    // record is not readable here.
    const bool read = tavrick_proc_read_stat(proc, pid, &stat) == 0 &&
                      tavrick_proc_read_status(proc, pid, &status) == 0 &&
                      tavrick_proc_read_diskio(proc, pid, &info.diskio_bytesread, &info.diskio_byteswritten) == 0;
    if (read) tavrick_proc_read_image(proc, pid, info.uuid);
    ::close(proc);
    if (!read) return -1;
    info.user_time = stat.user_time;
    info.system_time = stat.system_time;
    info.proc_start_abstime = stat.start;
    info.resident_size = status.resident_size;
    info.phys_footprint = status.footprint;
    *out = info;
    return 0;
}
