#pragma once

#include "GPUReading.h"
#include "IOReportChannel.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// GPU load, frequency and memory of the machine's graphics device: the first
// DRM card that has a render node (a display-only device such as a firmware
// frame buffer has none and is not a GPU here).
//
// From the card's device folder:
//   gpu_busy_percent                       -> utilization (amdgpu)
//   mem_info_vram_used + mem_info_gtt_used -> memoryUsed: the memory the GPU
//                                             holds, its own and system memory
//   pp_dpm_sclk (amdgpu), gt_RP*_freq_mhz (i915) -> the frequency table
// The renderer and tiler shares, the allocated memory and the core count have
// no such source and stay absent; active and mhz come from a "GPUPH" state
// channel when the channels carry one.
class GPUSampler {
public:
    // Nothing on a machine without such a card.
    static std::unique_ptr<GPUSampler> create(const FileSystemRoot& root);
    // The card's folder ("/sys/class/drm/card0"), or nothing.
    static std::optional<std::string> findCard(const FileSystemRoot& root);
    // The card's clock levels in MHz, in the driver's order; empty when unknown.
    static std::vector<double> frequencyTable(const FileSystemRoot& root, const std::string& card);

    std::optional<std::int64_t> cores() const { return cores_; }
    const std::string& card() const { return card_; }
    GPUReading read(const std::vector<IOReportChannel>& channels, const std::vector<double>& table);

private:
    GPUSampler(FileSystemRoot root, std::string card) : root_(std::move(root)), card_(std::move(card)) {}
    FileSystemRoot root_;
    std::string card_;
    std::optional<std::int64_t> cores_;
};

// The GPU time each process's DRM clients have used, from the DRM usage
// statistics in /proc/<pid>/fdinfo: the sum of its "drm-engine-<engine>"
// times in nanoseconds, each client (drm-client-id) counted once per process
// however many descriptors share it.
struct GPUClients {
    static std::map<std::int32_t, std::uint64_t> times(const FileSystemRoot& root);
    // One fdinfo text: its client id and engine time; nothing when it is not
    // a DRM client.
    struct Client {
        std::string id;
        std::uint64_t nanoseconds = 0;
    };
    static std::optional<Client> parseFdinfo(std::string_view text);
};

} // namespace tavrick
