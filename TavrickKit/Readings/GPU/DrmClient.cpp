/*
 * Parses the usage text that DRM drivers publish for open descriptors and collects the clients of
 * running processes. A full scan walks the numeric entries of /proc and their descriptors, while a
 * re-read visits just the descriptors it is given. Both go through readDrmFile, which checks where
 * the descriptor's link leads, reads its fdinfo text and hands that to DrmClient::parse. No state
 * is kept between calls, so a caller passes an earlier result back in as the known list. A
 * descriptor that fails at one of these steps is left out without an error.
 */
#include "Readings/GPU/DrmClient.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <algorithm>

namespace tavrick {

namespace {

// "<n>" or "<n> <unit>" with one of the given units and their factors.
std::optional<double> quantity(std::string_view value, std::initializer_list<std::pair<std::string_view, double>> units,
                               double plain) {
    auto fields = splitWhitespace(value);
    if (fields.empty() || fields.size() > 2) return std::nullopt;
    auto n = parseWholeNumber<std::uint64_t>(fields[0]);
    if (!n) return std::nullopt;
    double factor = plain;
    // With the clock units, "1400 MHz" gives 1400 * 1e6 = 1.4e9 Hz; an unlisted unit rejects the
    // whole value rather than falling back to the plain factor.
    if (fields.size() == 2) {
        auto it = std::find_if(units.begin(), units.end(), [&](const auto& unit) { return unit.first == fields[1]; });
        if (it == units.end()) return std::nullopt;
        factor = it->second;
    }
    return static_cast<double>(*n) * factor;
}

std::optional<std::uint64_t> bytes(std::string_view value) {
    // A plain number is bytes.
    auto fields = splitWhitespace(value);
    if (fields.empty() || fields.size() > 2) return std::nullopt;
    auto n = parseWholeNumber<std::uint64_t>(fields[0]);
    if (!n) return std::nullopt;
    if (fields.size() == 1) return *n;
    int shift = 0;
    if (fields[1] == "KiB") shift = 10;
    else if (fields[1] == "MiB") shift = 20;
    else if (fields[1] == "GiB") shift = 30;
    else return std::nullopt;
    // The shift would drop high bits silently. For GiB the largest count that fits is UINT64_MAX
    // >> 30, or 2^34 - 1; a larger one is refused.
    if (*n > (UINT64_MAX >> shift)) return std::nullopt;
    return *n << shift;
}

void add(std::optional<std::uint64_t>& sum, std::uint64_t value) {
    // The sum stops at UINT64_MAX instead of wrapping. Adding 0 still turns an absent sum into a
    // present 0, which keeps "reported as zero" apart from "not reported".
    const std::uint64_t was = sum.value_or(0);
    sum = value > UINT64_MAX - was ? UINT64_MAX : was + value;
}

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::uint64_t DrmClient::busyNanoseconds() const {
    std::uint64_t sum = 0;
    // Engines that gave only cycles or a clock add nothing, so a client without a nanosecond
    // figure yields 0, just like an idle one.
    for (const auto& [name, engine] : engines)
        if (engine.nanoseconds) sum += *engine.nanoseconds;
    return sum;
}

std::optional<DrmClient> DrmClient::parse(std::string_view fdinfo) {
    DrmClient client;
    bool isClient = false;
    // Kept apart until the last line is read, because a "drm-resident-" line may still follow the
    // "drm-memory-" ones.
    std::optional<std::uint64_t> legacyResident;
    for (auto line : split(fdinfo, '\n')) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto key = trimmed(line.substr(0, colon));
        const auto value = trimmed(line.substr(colon + 1));
        if (!startsWith(key, "drm-")) continue;
        // Longer prefixes first: "drm-total-cycles-" is not a memory region,
        // nor "drm-engine-capacity-" an engine.
        auto after = [&](std::string_view prefix) { return key.substr(prefix.size()); };
        if (key == "drm-driver") {
            client.driver = std::string(value);
        } else if (key == "drm-pdev") {
            client.device = std::string(value);
        } else if (key == "drm-client-id") {
            client.id = std::string(value);
            isClient = true;
        } else if (startsWith(key, "drm-engine-capacity-")) {
            // The map entry is created on first mention, so an engine's capacity, time, cycle and
            // clock lines may come in any order and still meet in one entry. A capacity of 0 is
            // ignored and leaves the default of 1.
            if (auto n = parseWholeNumber<std::uint64_t>(value); n && *n > 0)
                client.engines[std::string(after("drm-engine-capacity-"))].capacity = *n;
        } else if (startsWith(key, "drm-engine-")) {
            auto fields = splitWhitespace(value);
            // Busy time counts only with its "ns" unit; a bare number or another unit leaves the
            // field absent.
            if (fields.size() == 2 && fields[1] == "ns")
                if (auto ns = parseWholeNumber<std::uint64_t>(fields[0]))
                    client.engines[std::string(after("drm-engine-"))].nanoseconds = *ns;
        } else if (startsWith(key, "drm-total-cycles-")) {
            if (auto n = parseWholeNumber<std::uint64_t>(value))
                client.engines[std::string(after("drm-total-cycles-"))].totalCycles = *n;
        } else if (startsWith(key, "drm-cycles-")) {
            if (auto n = parseWholeNumber<std::uint64_t>(value))
                client.engines[std::string(after("drm-cycles-"))].cycles = *n;
        } else if (startsWith(key, "drm-curfreq-") || startsWith(key, "drm-maxfreq-")) {
            const bool current = startsWith(key, "drm-curfreq-");
            if (auto hz = quantity(value, {{"Hz", 1}, {"KHz", 1e3}, {"kHz", 1e3}, {"MHz", 1e6}}, 1)) {
                auto& engine = client.engines[std::string(after(current ? "drm-curfreq-" : "drm-maxfreq-"))];
                (current ? engine.currentHz : engine.maxHz) = *hz;
            }
        } else if (startsWith(key, "drm-resident-")) {
            if (auto n = bytes(value)) add(client.residentBytes, *n);
        } else if (startsWith(key, "drm-total-")) {
            // Regions add up: 4 MiB in one and 1 MiB in another give 5242880 bytes. A malformed
            // value is skipped and leaves the sum as it was.
            if (auto n = bytes(value)) add(client.totalBytes, *n);
        } else if (startsWith(key, "drm-memory-")) {
            if (auto n = bytes(value)) add(legacyResident, *n);
        }
    }
    // Without an id, key() could not tell this client from others on the same device, so whatever
    // else was parsed is dropped.
    if (!isClient) return std::nullopt;
    // Older drivers give only "drm-memory-<region>", the resident memory;
    // newer ones give both, and the two must not be added together.
    if (!client.residentBytes) client.residentBytes = legacyResident;
    // Keys for engines that never gave a busy figure (a capacity or a clock
    // alone) stay: the clock is still worth reading.
    return client;
}

namespace {
// The descriptor's client, when it is open on a DRM device and reports one.
std::optional<DrmFile> readDrmFile(const FileSystemRoot& root, std::int32_t pid, const std::string& fd) {
    const std::string base = "/proc/" + std::to_string(pid);
    // Only descriptors of DRM devices carry usage statistics.
    auto target = root.readLink(base + "/fd/" + fd);
    // Checking the link first spares the fdinfo read for files, sockets and other descriptors that
    // are not DRM devices.
    if (!target || !startsWith(*target, "/dev/dri/")) return std::nullopt;
    auto text = root.readText(base + "/fdinfo/" + fd, 16 * 1024);
    if (!text) return std::nullopt;
    auto client = DrmClient::parse(*text);
    if (!client) return std::nullopt;
    // The prefix check above guarantees a slash, so "/dev/dri/renderD128" gives the node
    // "renderD128".
    return DrmFile{pid, fd, target->substr(target->rfind('/') + 1), std::move(*client)};
}
} // namespace

std::vector<DrmFile> readDrmFiles(const FileSystemRoot& root) {
    std::vector<DrmFile> out;
    for (const auto& entry : root.list("/proc")) {
        // Names such as "self" are passed over, so the scanning process is not counted twice; the
        // parse below also drops a number too large for a pid.
        if (!isDigits(entry)) continue;
        auto pid = parseWholeNumber<std::int32_t>(entry);
        if (!pid) continue;
        // A client held through several descriptors appears once for each of them, so totals must
        // first be merged by DrmClient::key().
        for (const auto& fd : root.list("/proc/" + entry + "/fd"))
            if (auto file = readDrmFile(root, *pid, fd)) out.push_back(std::move(*file));
    }
    return out;
}

std::vector<DrmFile> readDrmFiles(const FileSystemRoot& root, const std::vector<DrmFile>& known) {
    std::vector<DrmFile> out;
    // The pid and descriptor are looked up afresh, and the client is whatever is open there now.
    // If the number was reused for another DRM client, the result carries that client's id, so
    // compare keys before taking differences.
    for (const auto& file : known)
        if (auto again = readDrmFile(root, file.pid, file.fd)) out.push_back(std::move(*again));
    return out;
}

} // namespace tavrick
