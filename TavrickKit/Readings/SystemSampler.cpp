/*
 * Builds a machine-wide reading from separate part readers, reading only what the caller asks for.
 * Construction fills in the default sources, opens the hardware handles and gathers the fixed
 * facts; read() then takes one timestamp, samples the shared energy channels once, and hands them
 * to the CPU, GPU and power parts. Rates depend on state kept between calls: the time of the
 * previous read, the last successful read of a part, and the time of the last channel sample.
 * Accessories, volumes and drives are cached and refreshed at their own intervals.
 */
#include "Readings/SystemSampler.h"

#include "Readings/Platform/Registry.h"
#include "Readings/Platform/Sysctl.h"
#include "Readings/Power/AccessoryReader.h"
#include "Readings/Power/InternalBattery.h"
#include "Readings/Power/SleepBlockerReader.h"
#include "Readings/Sensors/SensorsReader.h"
#include "Readings/Storage/DriveHealthReader.h"
#include "Readings/Storage/VolumeReader.h"
#include "Support/Log.h"

#include <unistd.h>

namespace tavrick {

namespace {
// Gives 0 when the size is missing or not positive; without the check a negative value would turn
// into a huge unsigned one.
std::uint64_t installedMemory(const FileSystemRoot& root) {
    auto bytes = Sysctl(root).integer("hw.memsize");
    return bytes && *bytes > 0 ? static_cast<std::uint64_t>(*bytes) : 0;
}
} // namespace

SystemSampler::SystemSampler(FileSystemRoot root, std::shared_ptr<const Clock> clock, Sources sources)
    : root_(std::move(root)),
      clock_(std::move(clock)),
      sources_(std::move(sources)),
      memory_(std::make_unique<MemorySampler>(root_)),
      disks_(root_),
      interfaces_(root_),
      processes_(root_, ProcessSampler::Environment{clock_, {}, {}}) {
    // Only empty sources get a default, so a caller can replace one reader and keep the rest. The
    // closures hold their own copy of the root.
    if (!sources_.volumes) sources_.volumes = [r = root_] { return VolumeReader::read(r); };
    if (!sources_.drives) sources_.drives = [r = root_] { return DriveHealthReader::read(r); };
    // The bus readers keep their connection from one read to the next.
    if (!sources_.accessories)
        sources_.accessories = [reader = std::make_shared<AccessoryReader>(root_)] { return reader->read(); };
    if (!sources_.battery)
        sources_.battery = [r = root_, profile = sources_.desktopPowerProfile] {
            return readBattery(r, profile ? profile() : std::nullopt);
        };
    // A shared_ptr keeps the closure copyable, as std::function requires, and lets copies use the
    // same reader.
    if (!sources_.blockers)
        sources_.blockers = [reader = std::make_shared<SleepBlockerReader>(root_)] { return reader->read(); };

    // One start time serves both the channel sample and the overall interval, so a sampler made at
    // 100 s and first read at 102 s reports 2 s, not 0.
    const double t0 = clock_->monotonic();
    ioreport_ = IOReportSubscription::create(root_);
    ioreportAt_ = t0;
    if (!ioreport_)
        explainMissing(logSampling(), "performance and energy channels",
                       "no cpufreq residency (stats/time_in_state) and no readable powercap energy counters");

    // The order matters from here: channel names and tiers shape the topology, its clusters select
    // the frequency tables, and the CPU sampler needs both.
    auto channels = ioreport_ ? ioreport_->stateChannelNames() : std::vector<std::string>{};
    const auto tiers = CoreTopology::readTiers(root_);
    topology_ = CoreTopology(CoreTopology::readNodes(root_), tiers, channels);
    tables_ = FrequencyTables::read(root_, topology_.clusters());
    // The CPU sampler takes its first counters now, so the first read
    // already covers the time since creation.
    cpu_ = std::make_unique<CPUSampler>(root_, topology_, tables_);

    smc_ = SMC::open(root_);
    if (!smc_)
        explainMissing(logSampling(), "sensors", "no applesmc, macsmc or hwmon chip with temperatures, fans or power");
    thermal_ = ThermalPressureReader::create(root_);
    gpu_ = GPUSampler::create(root_, clock_);
    // Must follow the topology, SMC and GPU set-up, since the facts are drawn from all three; run
    // earlier, it would record no fans and no GPU cores.
    facts_ = readFacts(tiers);
    lastSample_ = t0;
}

SystemSampler::~SystemSampler() = default;

MacFacts SystemSampler::readFacts(const std::vector<CPUTier>& tiers) {
    Sysctl sysctl(root_);
    MacFacts facts;
    // The marketing name: the device tree's model, else the DMI family.
    if (auto model = registryString(root_, "/proc/device-tree/model"); model && !model->empty())
        facts.productName = model;
    else if (auto family = registryString(root_, "/sys/class/dmi/id/product_family"); family && !family->empty())
        facts.productName = family;
    facts.model = sysctl.string("hw.model");
    facts.chip = sysctl.string("machdep.cpu.brand_string");
    facts.osVersion = sysctl.osVersion().value_or("Linux");
    facts.osBuild = sysctl.string("kern.osversion");
    facts.memory = installedMemory(root_);
    // A missing or non-positive count falls back to the number of processors online in the running
    // system, which does not depend on the root.
    if (auto cores = sysctl.integer("hw.logicalcpu"); cores && *cores > 0)
        facts.logicalCores = *cores;
    else
        facts.logicalCores = static_cast<std::int64_t>(::sysconf(_SC_NPROCESSORS_ONLN));
    for (const auto& tier : tiers)
        facts.tiers.push_back({coreTierFromPerflevelName(tier.name), tier.cpus});
    facts.gpuCores = gpu_ ? gpu_->cores() : std::nullopt;
    // Calls the battery source once during construction. The answer is kept, and read() asks for
    // the battery only if it was yes.
    facts.hasBattery = sources_.battery().has_value();
    facts.fans = smc_ ? smc_->fanCount() : 0;
    for (const auto& cluster : topology_.orderedClusters()) facts.clusters.push_back(cluster.name);
    return facts;
}

// Kept per part because calls may ask for different parts: with disks read at 10 and 16 and memory
// at 13, the reading at 16 has an overall interval of 3 but a disk interval of 6.
double SystemSampler::interval(SampleParts part, double now) const {
    auto it = lastRead_.find(part);
    return it == lastRead_.end() ? 0 : now - it->second;
}

SystemReading SystemSampler::read(SampleParts parts,
                                  const std::optional<std::map<std::int32_t, RawProcessUsage>>& privilegedProcesses) {
    const Date date = clock_->now();
    const double now = clock_->monotonic();
    SystemReading reading(date, now - lastSample_);
    lastSample_ = now;

    // Energy and performance-state channels, shared by CPU, GPU and power.
    std::vector<IOReportChannel> channels;
    std::map<std::string, double> watts;
    // These defaults stand when no channels were asked for or the sample failed; CPU and power are
    // then still read, with no channels and no watts.
    EnergyCounters counters = EnergyCounters::unavailable();
    if (parts.intersects(SampleParts{SampleParts::cpu, SampleParts::gpu, SampleParts::power}) && ioreport_) {
        if (auto sampled = ioreport_->sample()) {
            // The time is taken again after sampling, so the energy is divided over the span
            // between samples. The stored time moves only after a successful sample and after
            // watts() has used the old one, so a failed sample lengthens the next span.
            const double t = clock_->monotonic();
            channels = std::move(*sampled);
            std::tie(watts, counters) = energy_.watts(channels, ioreportAt_, t, ioreport_->unreadEnergy());
            ioreportAt_ = t;
        }
    }

    if (parts.contains(SampleParts::cpu)) reading.cpu = cpu_->read(channels, watts);
    if (parts.contains(SampleParts::gpu) && gpu_) reading.gpu = gpu_->read(channels, tables_.gpu);

    if (parts.intersects(SampleParts{SampleParts::power, SampleParts::sensors})) {
        std::optional<double> system = smc_ ? smc_->systemPower() : std::nullopt;
        // Power is reported even without an SMC, just with no system figure, whereas sensors need
        // one.
        if (parts.contains(SampleParts::power)) reading.power = PowerReading::make(watts, counters, system);
        if (smc_ && parts.contains(SampleParts::sensors))
            reading.sensors =
                readSensors(*smc_, thermal_.get(), parts.contains(SampleParts::allSensors), facts_.hasBattery);
    }

    // A failed read keeps the part's previous counters, so its interval must
    // keep counting from the last read that succeeded.
    if (parts.contains(SampleParts::memory)) {
        reading.memory = memory_->read(interval(SampleParts::memory, now));
        if (reading.memory) markRead(SampleParts::memory, now);
    }

    if (parts.contains(SampleParts::battery)) {
        const double t = clock_->monotonic();
        // Refreshes on first use, after 15 s, or when the clock has gone back: read at 100, the
        // list is reused at 114 and read again at 115.
        if (!accessoriesReadAt_ || t < *accessoriesReadAt_ || t - *accessoriesReadAt_ >= accessoriesInterval) {
            accessoriesReadAt_ = t;
            accessories_ = sources_.accessories();
        }
        reading.accessories = accessories_;
        if (facts_.hasBattery) reading.battery = sources_.battery();
    }

    if (parts.contains(SampleParts::sleep)) reading.blockers = sources_.blockers();

    if (parts.contains(SampleParts::disks)) {
        // Disks and network are marked as read whatever comes back, unlike memory and processes,
        // which are marked only when they return a reading.
        reading.disks = disks_.read(interval(SampleParts::disks, now), now);
        markRead(SampleParts::disks, now);
    }

    if (parts.contains(SampleParts::volumes)) {
        // A clock that went back does not force a refresh of the volume list.
        if (!volumes_ || !volumesAt_ || now - *volumesAt_ >= volumesInterval) {
            volumes_ = sources_.volumes();
            volumesAt_ = now;
        }
        reading.volumes = volumes_;
        // Drives come along with the volumes part but keep their own 600 s timer, so
        // invalidateVolumes() does not cause them to be read again. Here a clock that went back
        // does force a refresh.
        if (!drivesAt_ || now < *drivesAt_ || now - *drivesAt_ >= drivesInterval) {
            drives_ = sources_.drives();
            drivesAt_ = now;
        }
        reading.drives = drives_;
    }

    if (parts.contains(SampleParts::network)) {
        reading.network = interfaces_.read(interval(SampleParts::network, now), now);
        markRead(SampleParts::network, now);
    }

    if (parts.contains(SampleParts::processes)) {
        // The interval is taken before markRead moves the stored time; the other way round it
        // would be 0.
        reading.processes = processes_.read(interval(SampleParts::processes, now), privilegedProcesses);
        if (reading.processes) markRead(SampleParts::processes, now);
    }
    return reading;
}

} // namespace tavrick
