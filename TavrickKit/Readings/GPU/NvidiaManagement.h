#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {

// The NVIDIA proprietary driver's management library (libnvidia-ml.so.1),
// bound at run time: the driver publishes no load, clock or memory figures
// in sysfs, and a build must not depend on the driver being installed. Only
// the few calls needed are declared, by us, with the library's C types:
// status codes are int (0 is success), a device is an opaque pointer.
class NvidiaManagement {
public:
    struct Utilization {
        unsigned int gpu = 0;    // percent of the interval the GPU was busy
        unsigned int memory = 0; // percent it read or wrote memory
    };
    struct Memory {
        unsigned long long total = 0;
        unsigned long long free = 0;
        unsigned long long used = 0;
    };
    using Device = void*;
    // The library's calls (the clock type 0 is the graphics clock).
    struct Functions {
        int (*init)() = nullptr;
        int (*shutdown)() = nullptr;
        int (*deviceByPciBusId)(const char* busId, Device* device) = nullptr;
        int (*deviceByIndex)(unsigned int index, Device* device) = nullptr;
        int (*utilization)(Device device, Utilization* out) = nullptr;
        int (*clock)(Device device, int type, unsigned int* mhz) = nullptr;
        int (*maxClock)(Device device, int type, unsigned int* mhz) = nullptr;
        int (*memory)(Device device, Memory* out) = nullptr;
    };

    struct Sample {
        std::optional<double> utilization; // 0 to 1
        std::optional<double> mhz;
        std::optional<double> maxMHz;
        std::optional<std::uint64_t> memoryUsed;
    };

    // The library loaded and initialised; nothing when it is missing, lacks
    // a call or does not start (no NVIDIA GPU, driver and library of
    // different versions). The reason goes to the sampling log.
    static std::unique_ptr<NvidiaManagement> load(const char* library = "libnvidia-ml.so.1");
    // Over calls given directly (tests); initialises like load().
    static std::unique_ptr<NvidiaManagement> fromFunctions(const Functions& functions);
    ~NvidiaManagement();
    NvidiaManagement(const NvidiaManagement&) = delete;
    NvidiaManagement& operator=(const NvidiaManagement&) = delete;

    // The device in a PCI slot ("0000:01:00.0"), else the first device.
    // Each figure is absent when its call fails.
    std::optional<Sample> read(const std::string& pciSlot) const;

private:
    NvidiaManagement(const Functions& functions, void* handle) : functions_(functions), handle_(handle) {}
    Functions functions_;
    void* handle_ = nullptr;
};

} // namespace tavrick
