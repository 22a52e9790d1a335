#include "Readings/Memory/MemorySampler.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unistd.h>

namespace tavrick {

namespace {
std::uint64_t sum(std::initializer_list<std::uint64_t> values) {
    std::uint64_t total = 0;
    for (auto v : values) total = total + v < total ? UINT64_MAX : total + v;
    return total;
}

std::uint64_t kib(std::uint64_t value) {
    return value > UINT64_MAX / 1024 ? UINT64_MAX : value * 1024;
}

std::optional<double> rate(std::uint64_t previous, std::uint64_t current, double seconds) {
    // A counter that went back gives 0 for its rate, never a wrapped value.
    if (current < previous) return 0.0;
    return static_cast<double>(current - previous) / seconds;
}
} // namespace

namespace {

// Walks "Key:   value kB" (or "key value") lines and hands each key that
// `want` accepts, with its number, to `found`.
template <typename Want, typename Found> void scanFields(std::string_view text, Want want, Found found) {
    auto parseLine = [&](std::string_view line) {
        auto colon = line.find(':');
        std::string_view key, rest;
        if (colon != std::string_view::npos) {
            key = trimmed(line.substr(0, colon));
            rest = line.substr(colon + 1);
        } else {
            // vmstat: "key value". Most of its lines are not wanted, so the
            // key is looked at before the line is split.
            std::size_t start = 0;
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
            std::size_t end = start;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            if (end == start || !want(line.substr(start, end - start))) return;
            auto fields = splitWhitespace(line);
            if (fields.size() != 2) return;
            key = fields[0];
            rest = fields[1];
        }
        if (key.empty() || !want(key)) return;
        auto fields = splitWhitespace(rest);
        if (fields.empty()) return;
        if (auto value = parseWholeNumber<std::uint64_t>(fields[0])) found(key, *value);
    };
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        parseLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// The few wanted fields of a text, each by its key; the first line of a key
// counts, as in parseFields. Read on every sample, so no map is built.
template <std::size_t N> class WantedFields {
public:
    WantedFields(std::string_view text, const std::array<std::string_view, N>& keys) : keys_(keys) {
        scanFields(
            text, [&](std::string_view key) { return indexOf(key) < N; },
            [&](std::string_view key, std::uint64_t value) {
                auto& slot = values_[indexOf(key)];
                if (!slot) slot = value;
            });
    }
    bool has(std::string_view key) const { return indexOf(key) < N && values_[indexOf(key)]; }
    std::uint64_t operator[](std::string_view key) const {
        return indexOf(key) < N ? values_[indexOf(key)].value_or(0) : 0;
    }

private:
    std::size_t indexOf(std::string_view key) const {
        return static_cast<std::size_t>(std::find(keys_.begin(), keys_.end(), key) - keys_.begin());
    }
    const std::array<std::string_view, N>& keys_;
    std::array<std::optional<std::uint64_t>, N> values_{};
};

constexpr std::array<std::string_view, 11> meminfoKeys = {"MemTotal", "MemFree",   "MemAvailable", "Buffers",
                                                          "Cached",   "SwapTotal", "SwapFree",     "Zswap",
                                                          "AnonPages", "Shmem",    "SReclaimable"};
constexpr std::array<std::string_view, 6> vmstatKeys = {"pgpgin", "pgpgout", "pswpin", "pswpout", "zswpin", "zswpout"};

} // namespace

std::map<std::string, std::uint64_t, std::less<>>
MemorySampler::parseFields(std::string_view text, std::initializer_list<std::string_view> wanted) {
    std::map<std::string, std::uint64_t, std::less<>> out;
    scanFields(
        text,
        [&](std::string_view key) {
            return wanted.size() == 0 || std::find(wanted.begin(), wanted.end(), key) != wanted.end();
        },
        [&](std::string_view key, std::uint64_t value) { out.emplace(std::string(key), value); });
    return out;
}

std::optional<MemoryPressure> MemorySampler::pressureLevel(std::string_view psi) {
    std::optional<double> some, full;
    for (auto line : split(psi, '\n')) {
        auto fields = splitWhitespace(line);
        if (fields.size() < 2 || !startsWith(fields[1], "avg10=")) continue;
        const std::optional<double> value = parseFiniteNumber(fields[1].substr(6));
        if (!value) continue;
        if (fields[0] == "some")
            some = value;
        else if (fields[0] == "full")
            full = value;
    }
    if (!some) return std::nullopt;
    if (full.value_or(0) >= 10 || *some >= 40) return MemoryPressure::critical;
    if (*some >= 10) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

MemorySampler::~MemorySampler() {
    if (blockFolder_) ::closedir(blockFolder_);
}

std::vector<std::string> MemorySampler::zramDevices() {
    std::vector<std::string> devices;
    if (!root_.isSystemRoot()) {
        for (auto& device : root_.list("/sys/block"))
            if (startsWith(device, "zram")) devices.push_back(std::move(device));
        return devices;
    }
    // The folder of the machine's block devices is listed afresh from its
    // start on every read, through a descriptor kept open.
    if (!blockFolder_) blockFolder_ = ::opendir("/sys/block");
    if (!blockFolder_) return devices;
    ::rewinddir(blockFolder_);
    while (const dirent* entry = ::readdir(blockFolder_))
        if (startsWith(entry->d_name, "zram")) devices.emplace_back(entry->d_name);
    return devices;
}

std::uint64_t MemorySampler::zramInUse() {
    const auto devices = zramDevices();
    // The files of devices that went away are let go.
    for (auto it = zramFiles_.begin(); it != zramFiles_.end();)
        it = std::find(devices.begin(), devices.end(), it->first) == devices.end() ? zramFiles_.erase(it)
                                                                                   : std::next(it);
    std::uint64_t zram = 0;
    for (const auto& device : devices) {
        auto it = zramFiles_.find(device);
        if (it == zramFiles_.end())
            it = zramFiles_.emplace(device, KeptFile(root_, "/sys/block/" + device + "/mm_stat")).first;
        // mm_stat: orig_data_size compr_data_size mem_used_total ...
        if (auto text = it->second.read(64 * 1024)) {
            auto fields = splitWhitespace(trimmed(text->substr(0, text->find('\n'))));
            if (fields.size() >= 3)
                if (auto used = parseWholeNumber<std::uint64_t>(fields[2])) zram = sum({zram, *used});
        }
    }
    return zram;
}

std::optional<MemoryReading> MemorySampler::read(double seconds) {
    // Each kept file's text lasts until its next read: both are parsed
    // before anything else is read.
    auto meminfoText = meminfoFile_.read();
    auto vmstatText = vmstatFile_.read();
    if (!meminfoText || !vmstatText) return std::nullopt;
    const WantedFields meminfo(*meminfoText, meminfoKeys);
    const WantedFields vmstat(*vmstatText, vmstatKeys);
    auto field = [&](std::string_view key) -> std::uint64_t { return meminfo[key]; };
    if (!meminfo.has("MemTotal") || !meminfo.has("MemFree")) return std::nullopt;

    MemoryReading r;
    const std::uint64_t memTotal = field("MemTotal");
    // The whole and its parts from the same lines, so used never passes it.
    r.total = kib(memTotal);
    const std::uint64_t memFree = field("MemFree");
    // Without MemAvailable (kernels before 3.14), or with more available
    // than there is (a container's figures mixed with the host's), the free
    // memory is what is available, as `free` counts it.
    std::uint64_t available = meminfo.has("MemAvailable") ? field("MemAvailable") : memFree;
    if (available > memTotal) available = memFree;
    available = std::min(available, memTotal);
    r.used = kib(memTotal - available);
    // Apps and compressed pages are other lines and files than the used
    // figure: what they claim past it is cut (compressed first, as its zram
    // part is read from another file at another moment), so that the three
    // add up to it.
    r.app = std::min(kib(sum({field("AnonPages"), field("Shmem")})), r.used);
    r.compressed = std::min(sum({kib(field("Zswap")), zramInUse()}), r.used - r.app);
    r.wired = r.used - r.app - r.compressed;
    const std::uint64_t files = sum({field("Buffers"), field("Cached")});
    const std::uint64_t shmem = field("Shmem");
    r.cachedFiles = kib(sum({files > shmem ? files - shmem : 0, field("SReclaimable")}));
    r.free = kib(memFree);
    if (meminfo.has("SwapTotal")) {
        r.swapTotal = kib(field("SwapTotal"));
        const std::uint64_t swapFree = field("SwapFree");
        r.swapUsed = kib(field("SwapTotal") > swapFree ? field("SwapTotal") - swapFree : 0);
    }
    if (auto psi = pressureFile_.read(4096)) r.pressure = pressureLevel(*psi);
    if (memTotal > 0) r.available = static_cast<double>(available) / static_cast<double>(memTotal);

    auto counter = [&](std::string_view key) -> std::uint64_t { return vmstat[key]; };
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t kibPerPage = pageSize >= 1024 ? static_cast<std::uint64_t>(pageSize) / 1024 : 4;
    Counters c;
    c.pageIns = counter("pgpgin") / kibPerPage;
    c.pageOuts = counter("pgpgout") / kibPerPage;
    c.swapIns = counter("pswpin");
    c.swapOuts = counter("pswpout");
    c.compressions = counter("zswpout");
    c.decompressions = counter("zswpin");
    if (previous_ && seconds > 0) {
        r.pageInsPerSecond = rate(previous_->pageIns, c.pageIns, seconds);
        r.pageOutsPerSecond = rate(previous_->pageOuts, c.pageOuts, seconds);
        r.swapInsPerSecond = rate(previous_->swapIns, c.swapIns, seconds);
        r.swapOutsPerSecond = rate(previous_->swapOuts, c.swapOuts, seconds);
        r.compressionsPerSecond = rate(previous_->compressions, c.compressions, seconds);
        r.decompressionsPerSecond = rate(previous_->decompressions, c.decompressions, seconds);
    }
    previous_ = c;
    return r;
}

} // namespace tavrick
