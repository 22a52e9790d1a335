/*
 * Reads this machine through two samplers behind one backend interface. Whole-system readings, the
 * facts and the source checks go to one; the per-process table of a culprit minute goes to a
 * second with GPU times turned off. Both are built on the same file system root, and callers only
 * get the interface from the factory function at the end.
 */
#include "App/Monitor/SamplerBackend.h"

#include "Readings/Processes/ProcessSampler.h"
#include "Readings/SystemSampler.h"
#include "Support/FileSystemRoot.h"

namespace tavrick {

namespace {

class MachineSampler final : public SamplerBackend {
public:
    MachineSampler(const FileSystemRoot& root, std::function<std::optional<std::string>()> desktopPowerProfile)
        : sampler_(root, SystemClock::shared(), sources(std::move(desktopPowerProfile))),
          minuteProcesses_(root, minuteEnvironment()) {}

    MacFacts facts() const override { return sampler_.facts(); }
    bool hasIOReport() const override { return sampler_.hasIOReport(); }
    bool hasSMC() const override { return sampler_.hasSMC(); }
    SystemReading read(SampleParts parts, const Privileged& privileged) override {
        return sampler_.read(parts, privileged);
    }
    void invalidateVolumes() override { sampler_.invalidateVolumes(); }
    // Uses its own process sampler, so a call to read() in between does not touch this one's
    // state.
    std::optional<ProcessesReading> readMinuteProcesses(double seconds, const Privileged& privileged) override {
        return minuteProcesses_.read(seconds, privileged);
    }

private:
    // The culprit minute ranks CPU, memory, disk and traffic and notes
    // launches: it has no use for GPU times, whose reading walks every
    // descriptor of every process on a machine with a GPU.
    static ProcessSampler::Environment minuteEnvironment() {
        ProcessSampler::Environment environment;
        // Replaces the GPU reader with one that returns an empty map, so no process has a GPU time
        // here.
        environment.gpuTimes = [] { return std::map<std::int32_t, std::uint64_t>{}; };
        return environment;
    }

    // Runs in the constructor's initializer list before sampler_ exists, so it is static and uses
    // no member; sources other than the power profile keep their defaults.
    static SystemSampler::Sources sources(std::function<std::optional<std::string>()> desktopPowerProfile) {
        SystemSampler::Sources sources;
        sources.desktopPowerProfile = std::move(desktopPowerProfile);
        return sources;
    }

    SystemSampler sampler_;
    ProcessSampler minuteProcesses_;
};

} // namespace

std::unique_ptr<SamplerBackend> makeMachineSampler(const FileSystemRoot& root,
                                                   std::function<std::optional<std::string>()> desktopPowerProfile) {
    return std::make_unique<MachineSampler>(root, std::move(desktopPowerProfile));
}

} // namespace tavrick
