/*
 * Reads a graphics card's load, memory and clock levels from sysfs, and the GPU time of processes
 * from /proc. create() settles the card once through findCard(), and read() builds its paths from
 * that folder each time. The clock table is passed to read() by its caller and serves both the
 * channel summary and the highest clock. GPUClients shares no state with the sampler: times()
 * walks the processes and gives each descriptor's text to parseFdinfo().
 */
#include "GPUSampler.h"

#include "ResidencyState.h"
#include "Support/Text.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace tavrick {

namespace {
// Parses the leading number and ignores what follows it, so "500Mhz" gives 500. Empty text, text
// without a leading number and a value too large for T give nothing. Callers that need digits
// alone must check that first.
template <typename T>
std::optional<T> number(std::string_view text) {
    text = trimmed(text);
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc()) return std::nullopt;
    (void)ptr;
    return value;
}

// "card0" gives 0, while a connector such as "card0-DP-1" and a bare "card" give nothing.
std::optional<std::int64_t> cardNumber(std::string_view name) {
    if (!startsWith(name, "card")) return std::nullopt;
    auto digits = name.substr(4);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return number<std::int64_t>(digits);
}
} // namespace

std::optional<std::string> GPUSampler::findCard(const FileSystemRoot& root) {
    std::vector<std::pair<std::int64_t, std::string>> cards;
    for (const auto& name : root.list("/sys/class/drm"))
        if (auto n = cardNumber(name)) cards.emplace_back(*n, name);
    // Sorting by number puts card2 before card10, which sorting by name would reverse. The order
    // matters because the first card with a render node wins.
    std::sort(cards.begin(), cards.end());
    for (const auto& [n, name] : cards) {
        const std::string card = "/sys/class/drm/" + name;
        for (const auto& node : root.list(card + "/device/drm"))
            if (startsWith(node, "renderD")) return card;
    }
    return std::nullopt;
}

std::vector<double> GPUSampler::frequencyTable(const FileSystemRoot& root, const std::string& card) {
    std::vector<double> table;
    // amdgpu: "0: 500Mhz", "1: 1800Mhz *"
    if (auto levels = root.readText(card + "/device/pp_dpm_sclk", 64 * 1024)) {
        for (auto line : split(*levels, '\n')) {
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            auto value = trimmed(line.substr(colon + 1));
            // For "1: 1800Mhz *" the value is "1800Mhz *" and end is 4, which leaves "1800". A
            // value without a leading digit leaves empty text and the line is skipped.
            auto end = value.find_first_not_of("0123456789");
            if (auto mhz = number<std::uint64_t>(value.substr(0, end)); mhz && *mhz > 0)
                table.push_back(static_cast<double>(*mhz));
        }
        // A file that yields no usable level falls through to the i915 files.
        if (!table.empty()) return table;
    }
    // i915: the lowest, efficient and highest clocks.
    std::set<std::uint64_t> clocks;
    // The set sorts the clocks and merges equal ones: 300, 300 and 1150 give a table of 300 and
    // 1150.
    for (const char* file : {"/gt_RPn_freq_mhz", "/gt_RP1_freq_mhz", "/gt_RP0_freq_mhz"})
        if (auto mhz = root.readUInt(card + file); mhz && *mhz > 0) clocks.insert(*mhz);
    for (auto mhz : clocks) table.push_back(static_cast<double>(mhz));
    return table;
}

std::unique_ptr<GPUSampler> GPUSampler::create(const FileSystemRoot& root) {
    auto card = findCard(root);
    if (!card) return nullptr;
    return std::unique_ptr<GPUSampler>(new GPUSampler(root, *card));
}

GPUReading GPUSampler::read(const std::vector<IOReportChannel>& channels, const std::vector<double>& table) {
    GPUReading r;
    const std::string device = card_ + "/device";
    // A value outside 0 to 100 leaves the utilization absent.
    if (auto busy = root_.readInt(device + "/gpu_busy_percent"); busy && *busy >= 0 && *busy <= 100)
        r.utilization = static_cast<double>(*busy) / 100.0;
    auto vram = root_.readUInt(device + "/mem_info_vram_used");
    auto gtt = root_.readUInt(device + "/mem_info_gtt_used");
    // If only one of the two figures is there, the other counts as 0; with neither, memoryUsed
    // stays absent instead of reading 0.
    if (vram || gtt) r.memoryUsed = vram.value_or(0) + gtt.value_or(0);

    for (const auto& channel : channels) {
        if (channel.name != "GPUPH" || channel.isEnergy()) continue;
        if (auto summary = ResidencyState::gpuSummary(channel.states, table)) {
            r.active = summary->active;
            r.mhz = summary->mhz;
        }
        // The first matching channel settles it, even when it yields no summary.
        break;
    }
    if (!table.empty()) {
        // The table may be in any order, so its last entry need not be the highest.
        double max = *std::max_element(table.begin(), table.end());
        if (max > 0) r.maxMHz = max;
    }
    r.cores = cores_;
    return r;
}

std::optional<GPUClients::Client> GPUClients::parseFdinfo(std::string_view text) {
    Client client;
    std::string device;
    bool isClient = false;
    for (auto line : split(text, '\n')) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto key = trimmed(line.substr(0, colon));
        auto value = trimmed(line.substr(colon + 1));
        if (key == "drm-pdev") {
            device = std::string(value);
        } else if (key == "drm-client-id") {
            client.id = std::string(value);
            isClient = true;
        } else if (startsWith(key, "drm-engine-") && !startsWith(key, "drm-engine-capacity-")) {
            // Only a value of the form "1234 ns" is added; another unit or a missing one is
            // ignored. The capacity keys share the prefix but hold no time, so the condition above
            // leaves them out.
            auto fields = splitWhitespace(value);
            if (fields.size() == 2 && fields[1] == "ns")
                if (auto ns = number<std::uint64_t>(fields[0])) client.nanoseconds += *ns;
        }
    }
    // The device is joined to the id only after the loop, so the two keys may come in either
    // order.
    if (!isClient) return std::nullopt;
    // Client ids are unique per device only.
    if (!device.empty()) client.id = device + "/" + client.id;
    return client;
}

std::map<std::int32_t, std::uint64_t> GPUClients::times(const FileSystemRoot& root) {
    std::map<std::int32_t, std::uint64_t> out;
    for (const auto& entry : root.list("/proc")) {
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // The digit check above is needed because number() would read "12abc" as 12. A number too
        // large for the pid type is skipped here.
        auto pid = number<std::int32_t>(entry);
        if (!pid) continue;
        const std::string base = "/proc/" + entry;
        // The set starts afresh for each process: two descriptors of one client with 5000 ns add
        // 5000 once, but a client held by two processes counts in both.
        std::set<std::string> seen;
        for (const auto& fd : root.list(base + "/fd")) {
            // Only descriptors of DRM devices carry usage statistics.
            auto target = root.readLink(base + "/fd/" + fd);
            if (!target || !startsWith(*target, "/dev/dri/")) continue;
            auto text = root.readText(base + "/fdinfo/" + fd, 16 * 1024);
            if (!text) continue;
            auto client = parseFdinfo(*text);
            if (!client || !seen.insert(client->id).second) continue;
            // A client without engine times still gives its process an entry, of 0.
            out[*pid] += client->nanoseconds;
        }
    }
    return out;
}

} // namespace tavrick
