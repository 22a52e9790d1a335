#pragma once

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The usage statistics a DRM driver publishes for one open client in
// /proc/<pid>/fdinfo/<fd>: which device it uses, how long each of the GPU's
// engines has been busy for it, and the memory its buffers take.
struct DrmClient {
    struct Engine {
        // Busy time ("drm-engine-<name>: <n> ns").
        std::optional<std::uint64_t> nanoseconds;
        // Busy GPU clock cycles and the GPU timestamp they are counted
        // against ("drm-cycles-<name>", "drm-total-cycles-<name>").
        std::optional<std::uint64_t> cycles;
        std::optional<std::uint64_t> totalCycles;
        // How many instances of the engine the device has; busy time can
        // reach that many times the wall time.
        std::uint64_t capacity = 1;
        // The engine's clock, where the driver gives it, in Hz.
        std::optional<double> currentHz;
        std::optional<double> maxHz;
        bool operator==(const Engine&) const = default;
    };

    std::string driver; // "drm-driver"
    std::string device; // "drm-pdev": the PCI slot; empty for other devices
    std::string id;     // "drm-client-id": unique per device
    std::map<std::string, Engine> engines;
    // Bytes of the client's buffers, summed over the memory regions:
    // resident ("drm-resident-<region>", or the older "drm-memory-<region>")
    // and allocated ("drm-total-<region>"); absent when the driver gives none.
    std::optional<std::uint64_t> residentBytes;
    std::optional<std::uint64_t> totalBytes;

    // The client across all processes that hold it: descriptors duplicated
    // or passed to another process share one client.
    std::string key() const { return (device.empty() ? driver : device) + "/" + id; }
    // The busy time of all its engines together.
    std::uint64_t busyNanoseconds() const;

    // Nothing when the text is not a DRM client's (no "drm-client-id").
    static std::optional<DrmClient> parse(std::string_view fdinfo);

    bool operator==(const DrmClient&) const = default;
};

// One open DRM descriptor of a process.
struct DrmFile {
    std::int32_t pid = 0;
    std::string fd;   // the descriptor's number, as named in /proc/<pid>/fd
    std::string node; // the device node's name ("renderD128", "card1")
    DrmClient client;
};

// Every DRM client open in the processes under the root's /proc that can be
// read: a process of another user hides its descriptors unless we run as
// root, so its clients are missing here.
std::vector<DrmFile> readDrmFiles(const FileSystemRoot& root);
// Only the given descriptors, those still open on a DRM device: a cheap
// re-read of the clients a full read found.
std::vector<DrmFile> readDrmFiles(const FileSystemRoot& root, const std::vector<DrmFile>& known);

} // namespace tavrick
