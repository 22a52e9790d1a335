#include "Readings/GPU/GPUSampler.h"

#include "Readings/CPU/ResidencyState.h"
#include "Support/Log.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tavrick {

namespace {

// Engines by the part of the pipeline they run, as the drivers name them:
// i915 "render", xe "rcs", amdgpu "gfx", Mali and the Apple GPU "fragment";
// the vertex and tiling work where a driver keeps it apart.
bool isRenderEngine(std::string_view name) {
    return name == "render" || name == "rcs" || name == "gfx" || name == "fragment";
}
bool isTilerEngine(std::string_view name) { return name == "vertex-tiler" || name == "vertex" || name == "tiler"; }

// The growth of a counter; nothing when it went back (the client was
// reset) or is missing on either side.
std::optional<double> growth(const std::optional<std::uint64_t>& before, const std::optional<std::uint64_t>& after) {
    if (!before || !after) return std::nullopt;
    if (*after < *before) return 0.0;
    return static_cast<double>(*after - *before);
}

} // namespace

GPUSampler::GPUSampler(FileSystemRoot root, GPUCard card, std::shared_ptr<const Clock> clock,
                       std::unique_ptr<NvidiaManagement> nvidia)
    : root_(std::move(root)), card_(std::move(card)), clock_(std::move(clock)), nvidia_(std::move(nvidia)) {
    // The first counters now, so the first read already has an interval.
    previous_ = clients();
    previousAt_ = clock_->monotonic();
}

std::unique_ptr<GPUSampler> GPUSampler::create(const FileSystemRoot& root, std::shared_ptr<const Clock> clock,
                                               std::unique_ptr<NvidiaManagement> nvidia) {
    auto card = GPUCard::find(root);
    if (!card) {
        explainMissing(logSampling(), "GPU", "no DRM card with a render node, so no GPU part");
        return nullptr;
    }
    qCDebug(logSampling) << "GPU:" << card->path.c_str() << "driver" << card->driver.c_str();
    if (!nvidia && card->driver == "nvidia" && root.isSystemRoot()) nvidia = NvidiaManagement::load();
    if (!clock) clock = SystemClock::shared();
    return std::unique_ptr<GPUSampler>(new GPUSampler(root, std::move(*card), std::move(clock), std::move(nvidia)));
}

std::optional<std::string> GPUSampler::findCard(const FileSystemRoot& root) {
    auto card = GPUCard::find(root);
    if (!card) return std::nullopt;
    return card->path;
}

std::vector<double> GPUSampler::frequencyTable(const FileSystemRoot& root, const std::string& card) {
    auto found = GPUCard::find(root);
    if (found && found->path == card) return found->frequencyTable(root);
    GPUCard plain;
    plain.path = card;
    return plain.frequencyTable(root);
}

std::map<std::string, DrmClient> GPUSampler::clients() {
    // Looking at every descriptor of every process costs a link read each;
    // between full looks (every tenth read) only the descriptors found
    // last time are read again. A client opened in between counts from
    // the first full look that finds it.
    constexpr int fullReadEvery = 10;
    if (sinceFullRead_ == 0) {
        descriptors_.clear();
        for (auto& file : readDrmFiles(root_))
            if (card_.serves(file)) descriptors_.push_back(std::move(file));
    } else {
        descriptors_ = readDrmFiles(root_, descriptors_);
    }
    sinceFullRead_ = (sinceFullRead_ + 1) % fullReadEvery;
    std::map<std::string, DrmClient> out;
    for (const auto& file : descriptors_) out.emplace(file.client.key(), file.client);
    return out;
}

std::map<std::string, double> GPUSampler::engineShares(const std::map<std::string, DrmClient>& before,
                                                       const std::map<std::string, DrmClient>& after,
                                                       double seconds) {
    std::map<std::string, double> busy;
    std::map<std::string, std::uint64_t> capacity;
    for (const auto& [key, now] : after) {
        auto was = before.find(key);
        if (was == before.end()) continue; // new since the last read: no interval yet
        for (const auto& [name, engine] : now.engines) {
            auto old = was->second.engines.find(name);
            if (old == was->second.engines.end()) continue;
            std::optional<double> share;
            auto cycles = growth(old->second.cycles, engine.cycles);
            auto total = growth(old->second.totalCycles, engine.totalCycles);
            if (cycles && total && *total > 0) {
                share = *cycles / *total;
            } else if (auto ns = growth(old->second.nanoseconds, engine.nanoseconds); ns && seconds > 0) {
                share = *ns / (seconds * 1e9);
            }
            if (!share) continue;
            busy[name] += *share;
            capacity[name] = std::max(capacity[name], engine.capacity);
        }
    }
    std::map<std::string, double> out;
    for (const auto& [name, sum] : busy) {
        const double share = sum / static_cast<double>(std::max<std::uint64_t>(capacity[name], 1));
        out[name] = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    }
    return out;
}

GPUReading GPUSampler::read(const std::vector<IOReportChannel>& channels, const std::vector<double>& table) {
    GPUReading r;
    const double now = clock_->monotonic();
    auto current = clients();
    const double seconds = now - previousAt_;

    std::optional<NvidiaManagement::Sample> nvidia;
    if (nvidia_) nvidia = nvidia_->read(card_.pciSlot);
    if (nvidia) {
        r.utilization = nvidia->utilization;
        r.memoryUsed = nvidia->memoryUsed;
    }
    if (!r.utilization) r.utilization = card_.busyShare(root_);
    if (!r.memoryUsed) r.memoryUsed = card_.memoryUsed(root_);

    // The GPU is as busy as its busiest engine: the engines (render,
    // compute, copy, video) run side by side, so their sum would pass 1, and
    // a mean would dilute a saturated render engine among idle video ones.
    // The render engine alone would miss compute-only and video work. This
    // is also what the drivers' own busy files measure.
    const auto shares = engineShares(previous_, current, seconds);
    if (!r.utilization && !shares.empty()) {
        double busiest = 0;
        for (const auto& [name, share] : shares) busiest = std::max(busiest, share);
        r.utilization = busiest;
    }
    for (const auto& [name, share] : shares) {
        if (isRenderEngine(name)) r.renderer = std::max(r.renderer.value_or(0), share);
        if (isTilerEngine(name)) r.tiler = std::max(r.tiler.value_or(0), share);
    }
    if (!r.utilization && seconds > 0)
        explainMissing(logSampling(), "GPU load",
                       "driver \"" + card_.driver + "\" has no busy file and no DRM client in sight reports engine times");

    // Memory of the clients, where the driver gives no figure of its own.
    // A buffer shared between clients counts once for each.
    if (!r.memoryUsed) {
        std::optional<std::uint64_t> resident, total;
        for (const auto& [key, client] : current) {
            if (client.residentBytes) resident = resident.value_or(0) + *client.residentBytes;
            if (client.totalBytes) total = total.value_or(0) + *client.totalBytes;
        }
        r.memoryUsed = resident;
        r.memoryAllocated = total;
    }

    for (const auto& channel : channels) {
        if (channel.name != "GPUPH" || channel.isEnergy()) continue;
        if (auto summary = ResidencyState::gpuSummary(channel.states, table)) {
            r.active = summary->active;
            r.mhz = summary->mhz;
        }
        break;
    }
    if (!r.mhz && nvidia) r.mhz = nvidia->mhz;
    // As with the residency's mean, a clock stands only beside the table of
    // the card's clocks; the NVIDIA library vouches for its own.
    if (!r.mhz && !table.empty()) r.mhz = card_.currentMHz(root_);
    // The clients' own clock figures: the clock the driver reports, else
    // the mean clock while busy (busy cycles over busy time) of the busiest
    // engine that counts both; and the highest clock it reports.
    std::optional<double> reported, measured, clientMax;
    double busiest = 0;
    for (const auto& [key, client] : current) {
        auto old = previous_.find(key);
        for (const auto& [name, engine] : client.engines) {
            if (engine.currentHz && *engine.currentHz > 0)
                reported = std::max(reported.value_or(0), *engine.currentHz / 1e6);
            if (engine.maxHz && *engine.maxHz > 0) clientMax = std::max(clientMax.value_or(0), *engine.maxHz / 1e6);
            if (old == previous_.end()) continue;
            auto was = old->second.engines.find(name);
            if (was == old->second.engines.end()) continue;
            auto cycles = growth(was->second.cycles, engine.cycles);
            auto ns = growth(was->second.nanoseconds, engine.nanoseconds);
            if (cycles && ns && *ns > busiest && *cycles > 0) {
                busiest = *ns;
                measured = *cycles / *ns * 1000.0;
            }
        }
    }
    if (!r.mhz && !table.empty()) r.mhz = reported ? reported : measured;
    if (!table.empty()) {
        const double max = *std::max_element(table.begin(), table.end());
        if (max > 0) r.maxMHz = max;
    }
    if (!r.maxMHz && nvidia) r.maxMHz = nvidia->maxMHz;
    if (!r.maxMHz) r.maxMHz = clientMax;
    r.cores = cores_;

    previous_ = std::move(current);
    previousAt_ = now;
    return r;
}

std::optional<GPUClients::Client> GPUClients::parseFdinfo(std::string_view text) {
    auto client = DrmClient::parse(text);
    if (!client) return std::nullopt;
    // Client ids are unique per device only.
    Client out;
    out.id = client->device.empty() ? client->id : client->device + "/" + client->id;
    out.nanoseconds = client->busyNanoseconds();
    return out;
}

std::map<std::int32_t, std::uint64_t> GPUClients::times(const FileSystemRoot& root) {
    std::map<std::int32_t, std::uint64_t> out;
    std::set<std::pair<std::int32_t, std::string>> seen;
    for (const auto& file : readDrmFiles(root)) {
        if (!seen.emplace(file.pid, file.client.key()).second) continue;
        out[file.pid] += file.client.busyNanoseconds();
    }
    return out;
}

} // namespace tavrick
