#pragma once

#include "Readings/GPU/DrmClient.h"
#include "Readings/GPU/GPUCard.h"
#include "Readings/GPU/GPUReading.h"
#include "Readings/GPU/NvidiaManagement.h"
#include "Readings/Power/IOReportChannel.h"
#include "Support/Clock.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// GPU load, frequency and memory of the machine's graphics device (see
// GPUCard for which device and what its driver's files give).
//
// Each figure comes from the first source that has it:
//   utilization  the NVIDIA management library; the driver's busy file
//                (amdgpu); the busy times of the DRM clients Tavrick can see
//   renderer,    the render (fragment) and vertex (tiler) engines' shares of
//   tiler        those busy times
//   mhz          a "GPUPH" state channel; the NVIDIA library; where the
//                card has a table of clocks, the driver's current clock, else
//                the clients' clock figures
//   maxMHz       the frequency table; the NVIDIA library; the clients' figures
//   memoryUsed   the NVIDIA library; the driver's files (amdgpu); the
//                clients' resident memory
//   memoryAllocated  the clients' allocated memory, where memoryUsed is theirs
// The core count has no such source and stays absent; active comes only
// from a "GPUPH" state channel.
class GPUSampler {
public:
    // Nothing on a machine without such a card. The NVIDIA library is
    // loaded when the card is NVIDIA's and the root is the machine's own,
    // unless one is given.
    static std::unique_ptr<GPUSampler> create(const FileSystemRoot& root,
                                              std::shared_ptr<const Clock> clock = SystemClock::shared(),
                                              std::unique_ptr<NvidiaManagement> nvidia = nullptr);
    // The card's folder ("/sys/class/drm/card0"), or nothing.
    static std::optional<std::string> findCard(const FileSystemRoot& root);
    // The card's clock levels in MHz; empty when unknown.
    static std::vector<double> frequencyTable(const FileSystemRoot& root, const std::string& card);

    std::optional<std::int64_t> cores() const { return cores_; }
    const std::string& card() const { return card_.path; }
    GPUReading read(const std::vector<IOReportChannel>& channels, const std::vector<double>& table);

    // The share of the interval each engine was busy, over the clients in
    // both lists (matched by DrmClient::key), 0 to 1. A client's engine
    // counts by its busy cycles against its GPU timestamp where the driver
    // gives both, else by its busy time against `seconds`; a counter that
    // went back counts 0.
    static std::map<std::string, double> engineShares(const std::map<std::string, DrmClient>& before,
                                                      const std::map<std::string, DrmClient>& after,
                                                      double seconds);

private:
    GPUSampler(FileSystemRoot root, GPUCard card, std::shared_ptr<const Clock> clock,
               std::unique_ptr<NvidiaManagement> nvidia);
    std::map<std::string, DrmClient> clients();

    FileSystemRoot root_;
    GPUCard card_;
    std::shared_ptr<const Clock> clock_;
    std::unique_ptr<NvidiaManagement> nvidia_;
    std::optional<std::int64_t> cores_;
    std::map<std::string, DrmClient> previous_;
    double previousAt_ = 0;
    // The card's descriptors found by the last full look through /proc,
    // and how many reads ago that was.
    std::vector<DrmFile> descriptors_;
    int sinceFullRead_ = 0;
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
