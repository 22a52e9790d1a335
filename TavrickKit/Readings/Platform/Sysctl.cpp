/*
 * Answers named system queries by mapping each name to a /proc or /sys file, or to sysconf for the
 * page size, and extracting one value from it. The integer and string lookups know separate sets
 * of names, and a missing source or unparsable value gives nothing. The operating system's name is
 * read separately from os-release. File reads go through `root_`, so another root can stand in for
 * the machine.
 */
#include "Readings/Platform/Sysctl.h"

#include "Readings/Platform/Registry.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <charconv>
#include <set>
#include <unistd.h>

namespace tavrick {

namespace {

std::optional<std::int64_t> parseInt(std::string_view text) {
    return parseWholeNumber<std::int64_t>(text);
}

// The value of a "key<tab>: value" line of a /proc file such as cpuinfo.
std::optional<std::string> fieldOf(std::string_view text, std::string_view key, char separator) {
    for (auto line : split(text, '\n')) {
        // The line is cut at the first separator, so the value may contain more of them. Keys are
        // compared whole after trimming, and the first matching line wins.
        auto at = line.find(separator);
        if (at == std::string_view::npos) continue;
        if (trimmed(line.substr(0, at)) == key) return std::string(trimmed(line.substr(at + 1)));
    }
    return std::nullopt;
}

std::string unquoted(std::string_view value) {
    // The length check keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

// "0-3,8,10-11" gives 4 + 1 + 2 = 7. An empty list is a valid 0, whereas one bad entry, such as
// the reversed range "3-1", rejects the whole list. Ranges are summed without merging, so the list
// must name each CPU once.
std::optional<std::int64_t> countCPUList(std::string_view list) {
    list = trimmed(list);
    if (list.empty()) return std::int64_t{0};
    std::int64_t count = 0;
    for (auto range : split(list, ',')) {
        auto dash = range.find('-');
        if (dash == std::string_view::npos) {
            if (!parseInt(range)) return std::nullopt;
            ++count;
            continue;
        }
        auto first = parseInt(range.substr(0, dash));
        auto last = parseInt(range.substr(dash + 1));
        if (!first || !last || *last < *first || *first < 0) return std::nullopt;
        count += *last - *first + 1;
    }
    return count;
}

std::optional<std::int64_t> Sysctl::integer(std::string_view name) const {
    if (name == "hw.memsize") {
        auto meminfo = root_.readText("/proc/meminfo");
        if (!meminfo) return std::nullopt;
        auto total = fieldOf(*meminfo, "MemTotal", ':');
        if (!total) return std::nullopt;
        // The value looks like "16384000 kB"; the first piece is the number, counted in units of
        // 1024 bytes.
        auto pieces = splitWhitespace(*total);
        if (pieces.empty()) return std::nullopt;
        auto kib = parseInt(pieces[0]);
        if (!kib || *kib < 0) return std::nullopt;
        return *kib * 1024;
    }
    if (name == "hw.pagesize") return static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
    if (name == "hw.logicalcpu" || name == "hw.logicalcpu_max") {
        auto list = root_.readLine(name == "hw.logicalcpu" ? "/sys/devices/system/cpu/online"
                                                           : "/sys/devices/system/cpu/possible");
        if (!list) return std::nullopt;
        return countCPUList(*list);
    }
    if (name == "hw.physicalcpu") {
        auto list = root_.readLine("/sys/devices/system/cpu/online");
        if (!list) return std::nullopt;
        // Threads of one core share a pair, and core ids can repeat between packages, so the set
        // holds both ids. Two packages of 4 cores with 2 threads each have 16 CPU folders but 8
        // pairs.
        std::set<std::pair<std::int64_t, std::int64_t>> cores;
        for (const auto& cpu : root_.list("/sys/devices/system/cpu")) {
            // Folders such as "cpufreq" share the prefix but have no number after it.
            if (!startsWith(cpu, "cpu") || cpu.size() < 4 || !parseInt(cpu.substr(3))) continue;
            std::string base = "/sys/devices/system/cpu/" + cpu + "/topology/";
            auto package = root_.readInt(base + "physical_package_id");
            auto core = root_.readInt(base + "core_id");
            if (package && core) cores.emplace(*package, *core);
        }
        if (cores.empty()) return std::nullopt;
        return static_cast<std::int64_t>(cores.size());
    }
    if (name == "kern.boottime") {
        auto stat = root_.readText("/proc/stat");
        if (!stat) return std::nullopt;
        for (auto line : split(*stat, '\n')) {
            auto pieces = splitWhitespace(line);
            if (pieces.size() == 2 && pieces[0] == "btime") return parseInt(pieces[1]);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> Sysctl::string(std::string_view name) const {
    if (name == "hw.model") {
        // A machine without a device tree yields an empty list here and falls through to the DMI
        // product name, where a blank name counts as missing.
        if (auto compatible = registryStrings(root_, "/proc/device-tree/compatible"); !compatible.empty())
            return compatible.front();
        if (auto product = registryString(root_, "/sys/class/dmi/id/product_name"))
            if (!trimmed(*product).empty()) return std::string(trimmed(*product));
        return std::nullopt;
    }
    if (name == "machdep.cpu.brand_string") {
        auto cpuinfo = root_.readText("/proc/cpuinfo");
        if (!cpuinfo) return std::nullopt;
        // x86 names the processor in "model name"; some ARM kernels only
        // give "Model" or "Hardware".
        for (const char* key : {"model name", "Model", "Hardware"}) {
            // The keys are tried in order over the whole file, so "model name" wins wherever it
            // stands; an empty value moves on to the next key.
            if (auto value = fieldOf(*cpuinfo, key, ':'); value && !value->empty()) return utf8Repaired(*value);
        }
        return std::nullopt;
    }
    const char* file = nullptr;
    if (name == "kern.osversion" || name == "kern.osrelease")
        file = "/proc/sys/kernel/osrelease";
    else if (name == "kern.ostype")
        file = "/proc/sys/kernel/ostype";
    else if (name == "kern.hostname")
        file = "/proc/sys/kernel/hostname";
    if (!file) return std::nullopt;
    auto line = root_.readLine(file);
    if (!line || line->empty()) return std::nullopt;
    return utf8Repaired(*line);
}

std::optional<std::string> Sysctl::osVersion() const {
    auto text = root_.readText("/etc/os-release");
    // The copy in /etc takes precedence; the one in /usr/lib is read only when the first cannot
    // be.
    if (!text) text = root_.readText("/usr/lib/os-release");
    if (!text) return std::nullopt;
    if (auto pretty = fieldOf(*text, "PRETTY_NAME", '='); pretty && !unquoted(*pretty).empty())
        return utf8Repaired(unquoted(*pretty));
    auto name = fieldOf(*text, "NAME", '=');
    if (!name) return std::nullopt;
    std::string out = unquoted(*name);
    // VERSION is optional: without it the name stands alone, with no trailing space.
    if (auto version = fieldOf(*text, "VERSION", '=')) out += " " + unquoted(*version);
    return utf8Repaired(out);
}

} // namespace tavrick
