#include "App/System/ResidentPages.h"

#include "Support/LowPriority.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/mman.h>

namespace tavrick::ResidentPages {

namespace {

struct Mapping {
    Range range;
    bool candidate = false;
    // What smaps reports of it; unknown counts as held.
    std::optional<std::size_t> rss;
    std::optional<std::size_t> anonymous;
    std::optional<std::size_t> privateDirty;
    std::optional<std::size_t> sharedDirty;
    // Locked pages, or a device's memory that its driver may never map again.
    bool pinned = false;
    bool flagsSeen = false;

    bool droppable() const {
        return candidate && rss && *rss > 0 && anonymous == std::size_t{0} && privateDirty == std::size_t{0} &&
               sharedDirty == std::size_t{0} && flagsSeen && !pinned;
    }
};

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::optional<std::uintptr_t> hex(std::string_view text) {
    std::uintptr_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A shared library's file name: "lib….so" or "lib….so.6.4.2".
bool isLibrary(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const auto so = name.find(".so");
    return so != std::string_view::npos && (so + 3 == name.size() || name[so + 3] == '.');
}

// "start-end perms offset device inode [path]": the mapping, or nothing when
// the line is no mapping's heading.
std::optional<Mapping> heading(std::string_view line, std::string_view program) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view bounds = line.substr(0, space);
    const auto dash = bounds.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto start = hex(bounds.substr(0, dash));
    const auto end = hex(bounds.substr(dash + 1));
    if (!start || !end || *end <= *start) return std::nullopt;

    // perms, offset, device, inode; the rest is the path.
    std::string_view rest = line.substr(space + 1);
    std::string_view fields[4];
    for (std::string_view& field : fields) {
        rest = trimmed(rest);
        const auto next = rest.find(' ');
        field = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    }
    const std::string_view perms = fields[0];
    if (perms.size() != 4) return std::nullopt;
    const std::string_view path = trimmed(rest);

    Mapping mapping;
    mapping.range = {*start, *end};
    // Only what is read back from its file unchanged: a file by its path (not
    // the heap, the stack or the kernel's pages), still on disk, mapped for
    // reading only. And only the program and its libraries, which stay mapped
    // for the whole run: a file some thread maps and unmaps (a font, a
    // database) could be unmapped between the reading of smaps and the
    // release, and its addresses handed to memory whose values the release
    // would wipe.
    constexpr std::string_view deleted = " (deleted)";
    const bool file = path.starts_with('/') && !path.starts_with("/dev/") &&
                      !(path.size() >= deleted.size() && path.substr(path.size() - deleted.size()) == deleted);
    const bool loaded = (!program.empty() && path == program) || isLibrary(path);
    mapping.candidate = file && loaded && perms[0] == 'r' && perms[1] == '-';
    return mapping;
}

std::optional<std::size_t> kibibytes(std::string_view value) {
    value = trimmed(value);
    const auto unit = value.find(' ');
    const std::string_view number = value.substr(0, unit);
    std::size_t result = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
    return result;
}

bool hasFlag(std::string_view flags, std::string_view flag) {
    while (!flags.empty()) {
        flags = trimmed(flags);
        const auto next = flags.find(' ');
        if (flags.substr(0, next) == flag) return true;
        if (next == std::string_view::npos) break;
        flags = flags.substr(next);
    }
    return false;
}

std::vector<Mapping> mappings(std::string_view smaps, std::string_view program) {
    std::vector<Mapping> result;
    while (!smaps.empty()) {
        const auto newline = smaps.find('\n');
        const std::string_view line = smaps.substr(0, newline);
        smaps = newline == std::string_view::npos ? std::string_view() : smaps.substr(newline + 1);
        if (line.empty()) continue;

        const auto colon = line.find(':');
        const auto space = line.find(' ');
        // A field's key runs up to its colon, with no space before it; a
        // heading's first colon (in the device) comes after a space.
        if (colon != std::string_view::npos && (space == std::string_view::npos || colon < space)) {
            if (result.empty()) continue;
            Mapping& mapping = result.back();
            const std::string_view key = line.substr(0, colon);
            const std::string_view value = line.substr(colon + 1);
            if (key == "Rss") mapping.rss = kibibytes(value);
            else if (key == "Anonymous") mapping.anonymous = kibibytes(value);
            else if (key == "Private_Dirty") mapping.privateDirty = kibibytes(value);
            else if (key == "Shared_Dirty") mapping.sharedDirty = kibibytes(value);
            else if (key == "VmFlags") {
                mapping.flagsSeen = true;
                mapping.pinned = hasFlag(value, "lo") || hasFlag(value, "io") || hasFlag(value, "pf");
            }
            continue;
        }
        if (auto mapping = heading(line, program)) result.push_back(*mapping);
        // An unreadable heading: its fields must not land on the mapping before it.
        else result.push_back(Mapping{});
    }
    return result;
}

} // namespace

std::vector<Range> droppable(std::string_view smaps, std::string_view program) {
    std::vector<Range> ranges;
    for (const Mapping& mapping : mappings(smaps, program))
        if (mapping.droppable()) ranges.push_back(mapping.range);
    return ranges;
}

Released release(const std::filesystem::path& smapsPath) {
    Released released;
    std::ifstream file(smapsPath);
    const std::string smaps{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    for (const Mapping& mapping : mappings(smaps, program)) {
        if (!mapping.droppable()) continue;
        // Read-only and without a page of its own, the mapping loses nothing:
        // the next touch finds the same bytes in the page cache.
        if (::madvise(reinterpret_cast<void*>(mapping.range.start), mapping.range.end - mapping.range.start,
                      MADV_DONTNEED) != 0)
            continue;
        ++released.mappings;
        released.kibibytes += *mapping.rss;
    }
    ::malloc_trim(0);
    return released;
}

void releaseInBackground(std::function<void(Released)> done, std::filesystem::path smaps) {
    runAtLowPriority([done = std::move(done), smaps = std::move(smaps)] {
        const Released released = release(smaps);
        if (done) done(released);
    });
}

} // namespace tavrick::ResidentPages
