#include "Readings/Memory/MemorySampler.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>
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

std::map<std::string, std::uint64_t, std::less<>>
MemorySampler::parseFields(std::string_view text, std::initializer_list<std::string_view> wanted) {
    std::map<std::string, std::uint64_t, std::less<>> out;
    for (auto line : split(text, '\n')) {
        auto colon = line.find(':');
        std::string_view key, rest;
        if (colon != std::string_view::npos) {
            key = trimmed(line.substr(0, colon));
            rest = line.substr(colon + 1);
        } else {
            // vmstat: "key value"
            auto fields = splitWhitespace(line);
            if (fields.size() != 2) continue;
            key = fields[0];
            rest = fields[1];
        }
        if (key.empty()) continue;
        if (wanted.size() && std::find(wanted.begin(), wanted.end(), key) == wanted.end()) continue;
        auto fields = splitWhitespace(rest);
        if (fields.empty()) continue;
        if (auto value = parseWholeNumber<std::uint64_t>(fields[0])) out.emplace(std::string(key), *value);
    }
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

std::optional<MemoryReading> MemorySampler::read(double seconds) {
    // Each kept file's text lasts until its next read: both are parsed
    // before anything else is read.
    auto meminfoText = meminfoFile_.read();
    auto vmstatText = vmstatFile_.read();
    if (!meminfoText || !vmstatText) return std::nullopt;
    const auto meminfo =
        parseFields(*meminfoText, {"MemTotal", "MemFree", "MemAvailable", "Buffers", "Cached", "SwapTotal", "SwapFree",
                                   "Zswap", "AnonPages", "Shmem", "SReclaimable", "SUnreclaim", "KernelStack",
                                   "PageTables", "SecPageTables", "Percpu"});
    const auto vmstat = parseFields(*vmstatText, {"pgpgin", "pgpgout", "pswpin", "pswpout", "zswpin", "zswpout"});
    auto field = [&](std::string_view key) -> std::uint64_t {
        auto it = meminfo.find(key);
        return it == meminfo.end() ? 0 : it->second;
    };
    if (!meminfo.count("MemTotal") || !meminfo.count("MemFree")) return std::nullopt;

    MemoryReading r;
    r.total = total_;
    r.app = kib(sum({field("AnonPages"), field("Shmem")}));
    r.wired = kib(
        sum({field("SUnreclaim"), field("KernelStack"), field("PageTables"), field("SecPageTables"), field("Percpu")}));
    std::uint64_t zram = 0;
    for (const auto& device : root_.list("/sys/block")) {
        if (!startsWith(device, "zram")) continue;
        // mm_stat: orig_data_size compr_data_size mem_used_total ...
        if (auto line = root_.readLine("/sys/block/" + device + "/mm_stat")) {
            auto fields = splitWhitespace(*line);
            if (fields.size() >= 3)
                if (auto used = parseWholeNumber<std::uint64_t>(fields[2])) zram = sum({zram, *used});
        }
    }
    r.compressed = sum({kib(field("Zswap")), zram});
    r.used = sum({r.app, r.wired, r.compressed});
    const std::uint64_t files = sum({field("Buffers"), field("Cached")});
    const std::uint64_t shmem = field("Shmem");
    r.cachedFiles = kib(sum({files > shmem ? files - shmem : 0, field("SReclaimable")}));
    r.free = kib(field("MemFree"));
    if (meminfo.count("SwapTotal")) {
        r.swapTotal = kib(field("SwapTotal"));
        const std::uint64_t swapFree = field("SwapFree");
        r.swapUsed = kib(field("SwapTotal") > swapFree ? field("SwapTotal") - swapFree : 0);
    }
    if (auto psi = pressureFile_.read(4096)) r.pressure = pressureLevel(*psi);
    if (meminfo.count("MemAvailable") && field("MemTotal") > 0) {
        const double share = static_cast<double>(field("MemAvailable")) / static_cast<double>(field("MemTotal"));
        r.available = std::min(std::max(share, 0.0), 1.0);
    }

    auto counter = [&](std::string_view key) -> std::uint64_t {
        auto it = vmstat.find(key);
        return it == vmstat.end() ? 0 : it->second;
    };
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
