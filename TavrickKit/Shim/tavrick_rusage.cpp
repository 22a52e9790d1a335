#include "tavrick_rusage.h"

#include "tavrick_shim_root.h"

#include "Support/FileSystemRoot.h"
#include "Support/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <string>

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
    text = tavrick::trimmed(text);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The value of a "Key: value [kB]" line of /proc/PID/status or io.
std::optional<std::uint64_t> field(std::string_view text, std::string_view key, std::uint64_t unit = 1) {
    for (auto line : tavrick::split(text, '\n')) {
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
        auto pieces = tavrick::splitWhitespace(line.substr(key.size() + 1));
        if (pieces.empty()) return std::nullopt;
        auto v = number(pieces[0]);
        if (!v) return std::nullopt;
        if (pieces.size() > 1 && pieces[1] == "kB") unit = 1024;
        return *v * unit;
    }
    return std::nullopt;
}

std::uint64_t ticksToNanoseconds(std::uint64_t ticks) {
    static const long hz = [] {
        long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? v : 100;
    }();
    const std::uint64_t h = static_cast<std::uint64_t>(hz);
    return (ticks / h) * 1000000000ull + (ticks % h) * 1000000000ull / h;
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

extern "C" int32_t tavrick_rusage(int32_t pid, tavrick_rusage_info* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    if (pid <= 0) return -1;
    try {
        tavrick::FileSystemRoot root(tavrick_shim_root());
        const std::string dir = "/proc/" + std::to_string(pid);
        auto stat = root.readText(dir + "/stat", 64 * 1024);
        auto status = root.readText(dir + "/status", 256 * 1024);
        // Another user's io is closed to an unprivileged reader: then the
        // process is not readable here, as on a system that hides it.
        auto io = root.readText(dir + "/io", 64 * 1024);
        if (!stat || !status || !io) return -1;

        // The name in parentheses may hold anything, parentheses included.
        auto close = stat->rfind(')');
        if (close == std::string::npos) return -1;
        auto fields = tavrick::splitWhitespace(std::string_view(*stat).substr(close + 1));
        // Fields from the state on: utime is the 14th of the line, the 12th here.
        if (fields.size() < 20) return -1;
        auto utime = number(fields[11]), stime = number(fields[12]), start = number(fields[19]);
        auto read = field(*io, "read_bytes"), written = field(*io, "write_bytes");
        if (!utime || !stime || !start || !read || !written) return -1;

        tavrick_rusage_info info{};
        info.user_time = ticksToNanoseconds(*utime);
        info.system_time = ticksToNanoseconds(*stime);
        info.proc_start_abstime = ticksToNanoseconds(*start);
        info.resident_size = field(*status, "VmRSS").value_or(0);
        info.phys_footprint = field(*status, "RssAnon").value_or(0) + field(*status, "VmSwap").value_or(0);
        info.diskio_bytesread = *read;
        info.diskio_byteswritten = *written;

        // The executable's identity changes when the process runs another
        // program or the file is replaced.
        struct stat exe {};
        if (::stat(root.path(dir + "/exe").c_str(), &exe) == 0) {
            std::uint64_t ino = exe.st_ino, dev = exe.st_dev, ctime = static_cast<std::uint64_t>(exe.st_ctime);
            for (int i = 0; i < 8; ++i) info.uuid[i] = static_cast<std::uint8_t>(ino >> (56 - 8 * i));
            for (int i = 0; i < 4; ++i) info.uuid[8 + i] = static_cast<std::uint8_t>(dev >> (24 - 8 * i));
            for (int i = 0; i < 4; ++i) info.uuid[12 + i] = static_cast<std::uint8_t>(ctime >> (24 - 8 * i));
            info.uuid[6] = static_cast<std::uint8_t>((info.uuid[6] & 0x0f) | 0x80);
            info.uuid[8] = static_cast<std::uint8_t>((info.uuid[8] & 0x3f) | 0x80);
        }
        *out = info;
        return 0;
    } catch (...) {
        std::memset(out, 0, sizeof *out);
        return -1;
    }
}
