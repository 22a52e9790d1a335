#include "Shim/ProcessResourceUsage.h"

#include "Shim/ShimRoot.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The whole text of an open file, read from its start with pread into a
// buffer kept by the thread, so a sampler that reads every process's files
// each tick allocates nothing. A proc file makes its text afresh on a read
// at offset 0, so a descriptor kept open reads the current figures each
// time. Nothing when it cannot be read.
std::optional<std::string_view> readOpen(int fd) {
    thread_local std::vector<char> buffer(16384);
    if (fd < 0) {
        errno = EBADF;
        return std::nullopt;
    }
    std::size_t used = 0;
    while (true) {
        if (used == buffer.size()) {
            if (buffer.size() >= fileLimit) {
                errno = EFBIG;
                return std::nullopt;
            }
            buffer.resize(buffer.size() * 2);
        }
        const ssize_t n = ::pread(fd, buffer.data() + used, buffer.size() - used, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        // A proc file gives its whole text to one read that has room for
        // it: a short read is the end, and asking again costs a system call.
        if (used < buffer.size()) break;
    }
    return std::string_view(buffer.data(), used);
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

// The value of a "Key: value [kB]" line of /proc/PID/status or io. Walks
// the text in place: it is read for every process on every tick.
std::optional<std::uint64_t> field(std::string_view text, std::string_view key) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
        const std::string_view rest = line.substr(key.size() + 1);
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
    return std::nullopt;
}

// The fields of a stat line after the name, which sits in parentheses and
// may itself hold spaces and parentheses: the fields start after the last
// ')'. The state, the third field of the line, is the first here.
bool parseStat(std::string_view text, tavrick_proc_stat& out) {
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return false;
    text.remove_prefix(close + 1);
    std::string_view fields[22];
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < 22) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        if (at >= text.size()) break;
        const std::size_t begin = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\n') ++at;
        fields[count++] = text.substr(begin, at - begin);
    }
    if (count < 22 || fields[0].size() != 1) return false;
    using tavrick::parseWholeNumber;
    const auto minor = parseWholeNumber<std::uint64_t>(fields[7]);
    const auto major = parseWholeNumber<std::uint64_t>(fields[9]);
    const auto user = parseWholeNumber<std::uint64_t>(fields[11]);
    const auto system = parseWholeNumber<std::uint64_t>(fields[12]);
    const auto threads = parseWholeNumber<std::int32_t>(fields[17]);
    const auto start = parseWholeNumber<std::uint64_t>(fields[19]);
    const auto virtualSize = parseWholeNumber<std::uint64_t>(fields[20]);
    const auto resident = parseWholeNumber<std::int64_t>(fields[21]);
    if (!minor || !major || !user || !system || !threads || !start || !virtualSize || !resident) return false;
    out.state = fields[0][0];
    out.minor_faults = *minor;
    out.major_faults = *major;
    out.user_time = ticksToNanoseconds(*user);
    out.system_time = ticksToNanoseconds(*system);
    out.threads = *threads;
    out.start = ticksToNanoseconds(*start);
    out.virtual_size = *virtualSize;
    out.resident_pages = *resident;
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
    const auto read = field(*text, "read_bytes"), written = field(*text, "write_bytes");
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
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    try {
        return statFrom(readOpen(fd), out);
    } catch (...) {
        std::memset(out, 0, sizeof *out);
        return -1;
    }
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
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    try {
        return statFrom(readFile(proc, pid, "stat"), out);
    } catch (...) {
        return -1;
    }
}

extern "C" int32_t tavrick_proc_read_status(int32_t proc, int32_t pid, tavrick_proc_status* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    try {
        const auto text = readFile(proc, pid, "status");
        if (!text) return -1;
        // A kernel thread has no memory lines.
        out->resident_size = field(*text, "VmRSS").value_or(0);
        out->footprint = field(*text, "RssAnon").value_or(0) + field(*text, "VmSwap").value_or(0);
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
    } catch (...) {
        std::memset(out, 0, sizeof *out);
        return -1;
    }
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

extern "C" int32_t tavrick_proc_read_anonymous(int32_t proc, int32_t pid, uint64_t* bytes) {
    if (!bytes) return -1;
    *bytes = 0;
    try {
        const auto text = readFile(proc, pid, "statm");
        if (!text) return -1;
        // size resident shared text lib data dt, in pages.
        std::size_t at = 0;
        nextWord(*text, at);
        const auto resident = tavrick::parseWholeNumber<std::uint64_t>(nextWord(*text, at));
        const auto shared = tavrick::parseWholeNumber<std::uint64_t>(nextWord(*text, at));
        static const std::uint64_t pageSize = [] {
            const long size = ::sysconf(_SC_PAGESIZE);
            return size > 0 ? static_cast<std::uint64_t>(size) : 4096u;
        }();
        if (!resident || !shared || *shared > *resident || *resident - *shared > UINT64_MAX / pageSize) {
            errno = EINVAL;
            return -1;
        }
        *bytes = (*resident - *shared) * pageSize;
        return 0;
    } catch (...) {
        *bytes = 0;
        return -1;
    }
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
