#pragma once

#include "Readings/GPU/DrmClient.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The machine's graphics device as its DRM driver shows it in sysfs: the
// first card that has a render node (a display-only device, such as a
// firmware frame buffer, has none and is not a GPU here), and what its
// driver publishes about clocks, load and memory.
//
//   driver    the clocks it publishes (MHz unless said)
//   i915      gt_act_freq_mhz (0 while the GPU sleeps), gt_cur_freq_mhz (the
//             requested clock), gt_RPn/RP1/RP0_freq_mhz, gt_max_freq_mhz
//   xe        device/tile0/gt0/freq0/act_freq, cur_freq, rpn/rpe/rp0_freq,
//             max_freq
//   amdgpu    device/pp_dpm_sclk: the clock levels, the current one marked
//             with "*"
//   Arm GPUs  device/devfreq/<name>/cur_freq, available_frequencies,
//             max_freq, in Hz (panfrost, panthor, msm, lima...)
//   asahi     no clock files: the device tree's operating points give the
//             levels (opp-hz, 64-bit, Hz)
struct GPUCard {
    std::string path;               // "/sys/class/drm/card1"
    std::string driver;             // "i915", "amdgpu", "asahi"...
    std::string pciSlot;            // "0000:00:02.0"; empty off the PCI bus
    std::string deviceTreeNode;     // "/soc/gpu@206400000" where the firmware describes it
    std::vector<std::string> nodes; // its device nodes: "card1", "renderD128"

    static std::optional<GPUCard> find(const FileSystemRoot& root);

    // The clock levels in MHz: ascending for every driver except amdgpu,
    // whose levels stay in its own order. Empty when unknown.
    std::vector<double> frequencyTable(const FileSystemRoot& root) const;
    // The clock the GPU runs at now, in MHz. Nothing while it sleeps with
    // its clock stopped, or when the driver does not say.
    std::optional<double> currentMHz(const FileSystemRoot& root) const;
    // The driver's own busy figure for the whole device (amdgpu's
    // gpu_busy_percent), 0 to 1.
    std::optional<double> busyShare(const FileSystemRoot& root) const;
    // The memory the driver says the GPU holds, its own and system memory
    // together (amdgpu's mem_info_vram_used + mem_info_gtt_used), bytes.
    std::optional<std::uint64_t> memoryUsed(const FileSystemRoot& root) const;

    // Whether an open DRM descriptor is one of this card's clients.
    bool serves(const DrmFile& file) const;
};

} // namespace tavrick
