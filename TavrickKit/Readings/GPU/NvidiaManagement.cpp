/*
 * Binds the NVIDIA management calls at run time and turns their answers into optional figures.
 * load() and fromFunctions() both hand out an object only once every call is bound and init has
 * succeeded, so read() uses the pointers unchecked and the destructor can pair that init with
 * shutdown. read() looks the device up on each call and keeps nothing between calls.
 */
#include "Readings/GPU/NvidiaManagement.h"

#include "Support/Log.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace tavrick {

namespace {
constexpr int success = 0;
constexpr int graphicsClock = 0;
} // namespace

std::unique_ptr<NvidiaManagement> NvidiaManagement::load(const char* library) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        explainMissing(logSampling(), "NVIDIA management library", error ? error : library);
        return nullptr;
    }
    Functions f;
    // The cast takes its type from the slot, so each pointer gets the signature declared in
    // Functions. The chain of && below stops at the first name that is not found.
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
        return slot != nullptr;
    };
    // The "_v2" calls are the current ones (the first versions took bus ids
    // of another form and counted devices differently).
    const bool complete = bind(f.init, "nvmlInit_v2") && bind(f.shutdown, "nvmlShutdown") &&
                          bind(f.deviceByPciBusId, "nvmlDeviceGetHandleByPciBusId_v2") &&
                          bind(f.deviceByIndex, "nvmlDeviceGetHandleByIndex_v2") &&
                          bind(f.utilization, "nvmlDeviceGetUtilizationRates") &&
                          bind(f.clock, "nvmlDeviceGetClockInfo") && bind(f.maxClock, "nvmlDeviceGetMaxClockInfo") &&
                          bind(f.memory, "nvmlDeviceGetMemoryInfo");
    if (!complete) {
        explainMissing(logSampling(), "NVIDIA management library", std::string(library) + " lacks a needed call");
        ::dlclose(handle);
        return nullptr;
    }
    // A failed init leaves no object behind, so shutdown is not called and only the handle is
    // closed.
    if (int status = f.init(); status != success) {
        explainMissing(logSampling(), "NVIDIA management library", "did not start, status " + std::to_string(status));
        ::dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<NvidiaManagement>(new NvidiaManagement(f, handle));
}

std::unique_ptr<NvidiaManagement> NvidiaManagement::fromFunctions(const Functions& functions) {
    const Functions& f = functions;
    if (!f.init || !f.shutdown || !f.deviceByPciBusId || !f.deviceByIndex || !f.utilization || !f.clock ||
        !f.maxClock || !f.memory)
        return nullptr;
    if (f.init() != success) return nullptr;
    // The null handle tells the destructor that there is no library to close.
    return std::unique_ptr<NvidiaManagement>(new NvidiaManagement(f, nullptr));
}

NvidiaManagement::~NvidiaManagement() {
    // Shutdown comes first, since its code lies in the library that dlclose may unmap.
    functions_.shutdown();
    if (handle_) ::dlclose(handle_);
}

std::optional<NvidiaManagement::Sample> NvidiaManagement::read(const std::string& pciSlot) const {
    Device device = nullptr;
    // An empty slot, a failed lookup and a null device all lead to index 0.
    if ((pciSlot.empty() || functions_.deviceByPciBusId(pciSlot.c_str(), &device) != success || !device) &&
        (functions_.deviceByIndex(0, &device) != success || !device))
        return std::nullopt;
    Sample sample;
    // 37 percent becomes 0.37; a figure above 100 is dropped, not clamped.
    if (Utilization u; functions_.utilization(device, &u) == success && u.gpu <= 100)
        sample.utilization = static_cast<double>(u.gpu) / 100.0;
    // A clock of 0 counts as absent, even when the call succeeds.
    if (unsigned int mhz = 0; functions_.clock(device, graphicsClock, &mhz) == success && mhz > 0) sample.mhz = mhz;
    if (unsigned int mhz = 0; functions_.maxClock(device, graphicsClock, &mhz) == success && mhz > 0)
        sample.maxMHz = mhz;
    if (Memory m; functions_.memory(device, &m) == success && m.used <= m.total) sample.memoryUsed = m.used;
    return sample;
}

} // namespace tavrick
