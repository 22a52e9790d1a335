// The GPU part from DRM and per-process GPU time from DRM fdinfo.

#include "Readings/GPU/GPUSampler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

// A copy of a recorded machine, moved on to its state two seconds later by
// copying the files of "<name>.next" over it.
struct GpuMachine {
    explicit GpuMachine(const std::string& name) : name(name) {
        fs::copy(test::fixturePath("machines/" + name), dir.path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    FileSystemRoot root() const { return FileSystemRoot(dir.path()); }
    void advance() const {
        const fs::path later = test::fixturePath("machines/" + name + ".next");
        for (const auto& entry : fs::recursive_directory_iterator(later)) {
            if (!entry.is_regular_file() || entry.is_symlink()) continue;
            const fs::path target = dir.path() / fs::relative(entry.path(), later);
            fs::create_directories(target.parent_path());
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
    std::string name;
    test::TempDir dir;
};

struct Read {
    GPUReading first, second;
    std::string card;
    std::vector<double> table;
};

// Two reads of a machine's GPU, two seconds apart.
Read readTwice(const GpuMachine& m) {
    auto clock = std::make_shared<ManualClock>(500.0);
    auto gpu = GPUSampler::create(m.root(), clock);
    if (!gpu) return {};
    Read r;
    r.card = gpu->card();
    r.table = GPUSampler::frequencyTable(m.root(), r.card);
    r.first = gpu->read({}, r.table);
    m.advance();
    clock->advance(2);
    r.second = gpu->read({}, r.table);
    return r;
}

TEST(GPUSampler, IntelLaptopLoadClockAndMemoryFromI915) {
    GpuMachine m("intel-i915-laptop");
    Read r = readTwice(m);
    EXPECT_EQ(r.card, "/sys/class/drm/card1"); // card0 is a frame buffer
    EXPECT_EQ(r.table, (std::vector<double>{100, 350, 1300}));
    // No time has passed since the sampler was made: no load yet.
    EXPECT_FALSE(r.first.utilization);
    // Over 2 s: client 41 (gnome-shell, open twice) rendered 0.6 s; client 57
    // (firefox, shared with a content process) rendered 0.5 s and kept the
    // video engine, of 2 instances, busy 0.3 s; the KMS client 12 did nothing.
    //   render = (0.6 + 0.5) / 2 = 0.55
    //   video  = 0.3 / 2 / 2     = 0.075
    // The busiest engine is the GPU's load.
    EXPECT_DOUBLE_EQ(r.second.utilization.value_or(-1), 0.55);
    EXPECT_DOUBLE_EQ(r.second.renderer.value_or(-1), 0.55);
    EXPECT_FALSE(r.second.tiler);
    // gt_act_freq_mhz 1100 (the requested clock, gt_cur_freq_mhz, is 1150);
    // the highest of RPn, RP1, RP0 is 1300.
    EXPECT_EQ(r.second.mhz, 1100);
    EXPECT_EQ(r.second.maxMHz, 1300);
    // drm-resident-system0: 104992 KiB (41) + 52480 KiB (57) + 8192 KiB (12)
    //   = 165664 KiB = 169639936 bytes
    // drm-total-system0: 120000 + 65536 + 8192 = 193728 KiB = 198377472 bytes
    EXPECT_EQ(r.second.memoryUsed, 169639936u);
    EXPECT_EQ(r.second.memoryAllocated, 198377472u);
    EXPECT_FALSE(r.second.cores || r.second.active);
}

TEST(GPUSampler, AmdDesktopPrefersTheDriversBusyFileAndMemory) {
    GpuMachine m("amd-desktop");
    Read r = readTwice(m);
    EXPECT_EQ(r.card, "/sys/class/drm/card0");
    EXPECT_EQ(r.table, (std::vector<double>{500, 2000, 2622}));
    EXPECT_EQ(r.first.utilization, 0.31);
    // gpu_busy_percent 46; the "*" level of pp_dpm_sclk at 2450 MHz (the
    // table is read once, when the sampler is made); the top level 2622.
    EXPECT_EQ(r.second.utilization, 0.46);
    EXPECT_EQ(r.second.mhz, 2450);
    EXPECT_EQ(r.second.maxMHz, 2622);
    // mem_info_vram_used 2147483648 + mem_info_gtt_used 62914560
    EXPECT_EQ(r.second.memoryUsed, 2210398208u);
    EXPECT_FALSE(r.second.memoryAllocated);
    // The engines still give the render share: gfx of client 33 (the game,
    // its render client open twice) 1.4 s and of client 5 (kwin) 0.1 s,
    //   (1.4 + 0.1) / 2 = 0.75
    EXPECT_DOUBLE_EQ(r.second.renderer.value_or(-1), 0.75);
}

TEST(GPUSampler, AmdDesktopWithoutBusyFileCountsTheEngines) {
    GpuMachine m("amd-desktop");
    fs::remove(m.dir.path() / "sys/class/drm/card0/device/gpu_busy_percent");
    fs::remove(m.dir.path() / "sys/class/drm/card0/device/mem_info_vram_used");
    fs::remove(m.dir.path() / "sys/class/drm/card0/device/mem_info_gtt_used");
    auto clock = std::make_shared<ManualClock>(500.0);
    auto gpu = GPUSampler::create(m.root(), clock);
    ASSERT_TRUE(gpu);
    m.advance();
    for (const char* file : {"gpu_busy_percent", "mem_info_vram_used", "mem_info_gtt_used"})
        fs::remove(m.dir.path() / "sys/class/drm/card0/device" / file);
    clock->advance(2);
    auto reading = gpu->read({}, {});
    // gfx (1.4 + 0.1) / 2 = 0.75; compute 0.05 / 2 = 0.025: gfx is the load.
    EXPECT_DOUBLE_EQ(*reading.utilization, 0.75);
    // Resident: drm-resident-vram + drm-resident-gtt of clients 5, 33, 34
    // (the older drm-memory-* keys say the same and are not added again):
    //   (393216 + 16384) + (1572864 + 24576) + (4096 + 0) = 2011136 KiB
    //   = 2059403264 bytes; the totals are the same here.
    EXPECT_EQ(reading.memoryUsed, 2059403264u);
    EXPECT_EQ(reading.memoryAllocated, 2059403264u);
}

TEST(GPUSampler, AppleSiliconLaptopLoadFromAsahiAndClocksFromTheDeviceTree) {
    GpuMachine m("apple-silicon-laptop");
    Read r = readTwice(m);
    EXPECT_EQ(r.card, "/sys/class/drm/card1");
    // The GPU's operating points (opp-hz) through its operating-points-v2
    // phandle; the 0 Hz point is no clock.
    EXPECT_EQ(r.table, (std::vector<double>{396, 528, 720, 924, 1128, 1278}));
    // Over 2 s: fragment 0.3 s (kwin, client 3) + 0.9 s (firefox, client 18
    // shared by two processes) = 1.2 s -> 0.6; vertex 0.1 + 0.2 = 0.3 s ->
    // 0.15; compute 0.04 s -> 0.02.
    EXPECT_DOUBLE_EQ(r.second.utilization.value_or(-1), 0.6);
    EXPECT_DOUBLE_EQ(r.second.renderer.value_or(-1), 0.6);
    EXPECT_DOUBLE_EQ(r.second.tiler.value_or(-1), 0.15);
    // No clock file: the current clock is unknown; the top point is 1278 MHz.
    EXPECT_FALSE(r.second.mhz);
    EXPECT_EQ(r.second.maxMHz, 1278);
    // drm-resident-memory 131072 + 245760 = 376832 KiB = 385875968 bytes;
    // drm-total-memory 147456 + 262144 = 409600 KiB = 419430400 bytes.
    EXPECT_EQ(r.second.memoryUsed, 385875968u);
    EXPECT_EQ(r.second.memoryAllocated, 419430400u);
}

TEST(GPUSampler, ReadsTheFirstCardWithARenderNode) {
    FileSystemRoot root(test::fixturePath("machines/arm-big-little"));
    auto gpu = GPUSampler::create(root);
    ASSERT_TRUE(gpu);
    EXPECT_EQ(gpu->card(), "/sys/class/drm/card0");
    // A residency channel that carries energy is not the GPU's; the next is.
    std::vector<IOReportChannel> channels = {
        IOReportChannel("GPUPH", 1.0),
        IOReportChannel("GPUPH", std::vector<ResidencyState>{{"OFF", 50}, {"P1", 25}, {"P2", 25}}),
    };
    auto reading = gpu->read(channels, {0, 400, 800});
    EXPECT_EQ(reading.utilization, 0.37);
    EXPECT_EQ(reading.active, 0.5);
    EXPECT_EQ(reading.mhz, 600);
    EXPECT_EQ(reading.maxMHz, 800);
    EXPECT_EQ(reading.memoryUsed, 1342177280u);
    EXPECT_FALSE(reading.memoryAllocated || reading.cores || reading.renderer);

    auto noTable = gpu->read({}, {});
    EXPECT_FALSE(noTable.maxMHz || noTable.mhz || noTable.active);

    EXPECT_FALSE(GPUSampler::create(FileSystemRoot(test::fixturePath("machines/vm-no-cpufreq"))));
    test::TempDir dir;
    dir.write("/sys/class/drm/card0/device/drm/card0/dev", "226:0\n");
    dir.write("/sys/class/drm/card0/device/gpu_busy_percent", "250\n");
    EXPECT_FALSE(GPUSampler::create(FileSystemRoot(dir.path())));
    dir.write("/sys/class/drm/card0/device/drm/renderD128/dev", "226:128\n");
    auto odd = GPUSampler::create(FileSystemRoot(dir.path()));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->read({}, {}).utilization); // out of range
}

TEST(GPUClients, ParsesDrmUsageStatistics) {
    auto client = GPUClients::parseFdinfo("pos:\t0\nflags:\t02100002\ndrm-driver:\tamdgpu\n"
                                          "drm-pdev:\t0000:03:00.0\ndrm-client-id:\t42\n"
                                          "drm-engine-gfx:\t1000 ns\ndrm-engine-compute:\t234 ns\n"
                                          "drm-engine-capacity-gfx:\t2\ndrm-memory-vram:\t1024 KiB\n");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->id, "0000:03:00.0/42");
    EXPECT_EQ(client->nanoseconds, 1234u);
    EXPECT_FALSE(GPUClients::parseFdinfo("pos:\t0\nflags:\t0\n"));
}

TEST(GPUClients, SumsEachClientOncePerProcess) {
    test::TempDir dir;
    auto fd = [&](int pid, int n, const std::string& target, const std::string& info) {
        dir.mkdir("/proc/" + std::to_string(pid) + "/fd");
        fs::create_symlink(target, dir.path() / ("proc/" + std::to_string(pid) + "/fd/" + std::to_string(n)));
        dir.write("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(n), info);
    };
    fd(100, 3, "/dev/dri/renderD128", "drm-client-id:\t1\ndrm-engine-render:\t10 ns\n");
    fd(100, 4, "/dev/dri/renderD128", "drm-client-id:\t1\ndrm-engine-render:\t10 ns\n"); // the same client
    fd(100, 5, "/dev/dri/renderD128", "drm-client-id:\t2\ndrm-engine-render:\t32 ns\n");
    fd(200, 3, "/dev/dri/card0", "drm-client-id:\t7\n");
    fd(300, 3, "/tmp/file", "drm-client-id:\t9\ndrm-engine-render:\t99 ns\n"); // not a DRM device
    dir.mkdir("/proc/self");
    auto times = GPUClients::times(FileSystemRoot(dir.path()));
    EXPECT_EQ(times, (std::map<std::int32_t, std::uint64_t>{{100, 42}, {200, 0}}));
}

// A stand-in for the NVIDIA management library: one GPU in slot 01:00.0.
namespace fakenvml {
int device = 0;
bool started = false;
int init() { return started ? 1 : (started = true, 0); }
int shutdown() { return started ? (started = false, 0) : 1; }
int byBusId(const char* id, NvidiaManagement::Device* out) {
    if (std::string(id) != "0000:01:00.0") return 6; // not found
    *out = &device;
    return 0;
}
int byIndex(unsigned int index, NvidiaManagement::Device* out) {
    if (index != 0) return 2;
    *out = &device;
    return 0;
}
int utilization(NvidiaManagement::Device, NvidiaManagement::Utilization* u) {
    *u = {64, 21};
    return 0;
}
int clock(NvidiaManagement::Device, int type, unsigned int* mhz) {
    if (type != 0) return 2;
    *mhz = 1755;
    return 0;
}
int maxClock(NvidiaManagement::Device, int type, unsigned int* mhz) {
    if (type != 0) return 2;
    *mhz = 2100;
    return 0;
}
int memory(NvidiaManagement::Device, NvidiaManagement::Memory* m) {
    *m = {8589934592ull, 5368709120ull, 3221225472ull};
    return 0;
}
int failing(NvidiaManagement::Device, NvidiaManagement::Memory*) { return 999; }
} // namespace fakenvml

TEST(GPUSampler, NvidiaFiguresComeFromTheManagementLibrary) {
    EXPECT_FALSE(NvidiaManagement::load("libtavrick-no-such-management-library.so.1"));

    test::TempDir dir;
    dir.write("/sys/class/drm/card0/device/uevent", "DRIVER=nvidia\nPCI_SLOT_NAME=0000:01:00.0\n");
    dir.write("/sys/class/drm/card0/device/drm/card0/dev", "226:0\n");
    dir.write("/sys/class/drm/card0/device/drm/renderD128/dev", "226:128\n");
    NvidiaManagement::Functions f;
    f.init = fakenvml::init;
    f.shutdown = fakenvml::shutdown;
    f.deviceByPciBusId = fakenvml::byBusId;
    f.deviceByIndex = fakenvml::byIndex;
    f.utilization = fakenvml::utilization;
    f.clock = fakenvml::clock;
    f.maxClock = fakenvml::maxClock;
    f.memory = fakenvml::memory;
    {
        auto gpu = GPUSampler::create(FileSystemRoot(dir.path()), std::make_shared<ManualClock>(),
                                      NvidiaManagement::fromFunctions(f));
        ASSERT_TRUE(gpu);
        EXPECT_TRUE(fakenvml::started);
        auto reading = gpu->read({}, {});
        EXPECT_EQ(reading.utilization, 0.64);
        EXPECT_EQ(reading.mhz, 1755);
        EXPECT_EQ(reading.maxMHz, 2100);
        EXPECT_EQ(reading.memoryUsed, 3221225472u);
        EXPECT_FALSE(reading.memoryAllocated);
    }
    EXPECT_FALSE(fakenvml::started); // shut down with the sampler

    // A failing call leaves its figure out; a missing call refuses the library.
    f.memory = fakenvml::failing;
    auto partial = NvidiaManagement::fromFunctions(f);
    ASSERT_TRUE(partial);
    auto sample = partial->read("0000:02:00.0"); // unknown slot: the first device
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->utilization, 0.64);
    EXPECT_FALSE(sample->memoryUsed);
    partial.reset();
    f.clock = nullptr;
    EXPECT_FALSE(NvidiaManagement::fromFunctions(f));
}

TEST(DrmClient, ParsesEveryKindOfKey) {
    // xe: busy cycles against the GPU timestamp, no busy time.
    auto xe = DrmClient::parse("drm-driver:\txe\ndrm-client-id:\t9\ndrm-pdev:\t0000:00:02.0\n"
                               "drm-cycles-rcs:\t28257900\ndrm-total-cycles-rcs:\t7655183225\n"
                               "drm-cycles-vcs:\t0\ndrm-total-cycles-vcs:\t7655183225\n"
                               "drm-engine-capacity-vcs:\t2\n"
                               "drm-total-system:\t2 MiB\ndrm-resident-system:\t1 MiB\ndrm-total-vram0:\t1048576\n");
    ASSERT_TRUE(xe);
    EXPECT_EQ(xe->key(), "0000:00:02.0/9");
    EXPECT_EQ(xe->engines.at("rcs").cycles, 28257900u);
    EXPECT_EQ(xe->engines.at("rcs").totalCycles, 7655183225u); // not a memory region
    EXPECT_EQ(xe->engines.at("vcs").capacity, 2u);
    EXPECT_FALSE(xe->engines.at("rcs").nanoseconds);
    EXPECT_EQ(xe->totalBytes, 2u * 1048576 + 1048576);
    EXPECT_EQ(xe->residentBytes, 1048576u);
    EXPECT_EQ(xe->busyNanoseconds(), 0u);

    // panthor: busy time, cycles and clocks; a platform device keys by driver.
    auto mali = DrmClient::parse("drm-driver:\tpanthor\ndrm-client-id:\t10\n"
                                 "drm-engine-panthor:\t111110952750 ns\ndrm-cycles-panthor:\t94439687187\n"
                                 "drm-maxfreq-panthor:\t1000000000 Hz\ndrm-curfreq-panthor:\t800 MHz\n"
                                 "drm-total-memory:\t16480 KiB\ndrm-resident-memory:\t16480 KiB\n"
                                 "drm-engine-bogus:\t12 ms\ndrm-total-broken:\t12 parsecs\n");
    ASSERT_TRUE(mali);
    EXPECT_EQ(mali->key(), "panthor/10");
    const auto& engine = mali->engines.at("panthor");
    EXPECT_EQ(engine.nanoseconds, 111110952750u);
    EXPECT_EQ(engine.maxHz, 1e9);
    EXPECT_EQ(engine.currentHz, 8e8);
    EXPECT_FALSE(mali->engines.count("bogus")); // a time not in ns is no busy time
    EXPECT_EQ(mali->totalBytes, 16480u * 1024);

    // Older amdgpu: only drm-memory-*, the resident memory.
    auto old = DrmClient::parse("drm-driver:\tamdgpu\ndrm-client-id:\t3\ndrm-memory-vram:\t1024 KiB\n"
                                "drm-memory-gtt:\t512 KiB\n");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->residentBytes, 1536u * 1024);
    EXPECT_FALSE(old->totalBytes);
    EXPECT_FALSE(DrmClient::parse("pos:\t0\nflags:\t02\ndrm-driver:\ti915\n"));
}

TEST(GPUSampler, EngineSharesByCyclesOrTimeAndNeverBackwards) {
    auto client = [](const char* id, std::optional<std::uint64_t> ns, std::optional<std::uint64_t> cycles,
                     std::optional<std::uint64_t> total, std::uint64_t capacity = 1) {
        DrmClient c;
        c.driver = "x";
        c.id = id;
        c.engines["e"] = {ns, cycles, total, capacity, {}, {}};
        return std::make_pair(c.key(), c);
    };
    struct Case {
        const char* what;
        std::map<std::string, DrmClient> before, after;
        double seconds;
        std::optional<double> share;
    };
    const std::vector<Case> cases = {
        {"time over the interval", {client("1", 1000000000, {}, {})}, {client("1", 1500000000, {}, {})}, 2, 0.25},
        {"cycles over the timestamp, whatever the interval",
         {client("1", {}, 100, 1000)}, {client("1", {}, 400, 2000)}, 7, 0.3},
        {"cycles win over time", {client("1", 0, 100, 1000)}, {client("1", 2000000000, 400, 2000)}, 2, 0.3},
        {"two clients add up", {client("1", 0, {}, {}), client("2", 0, {}, {})},
         {client("1", 600000000, {}, {}), client("2", 300000000, {}, {})}, 1, 0.9},
        {"capacity divides", {client("1", 0, {}, {}, 2)}, {client("1", 1000000000, {}, {}, 2)}, 1, 0.5},
        {"clamped at 1", {client("1", 0, {}, {})}, {client("1", 5000000000, {}, {})}, 1, 1.0},
        {"a counter that went back counts 0", {client("1", 900, {}, {})}, {client("1", 100, {}, {})}, 1, 0.0},
        {"a new client has no interval yet", {}, {client("1", 900, {}, {})}, 1, std::nullopt},
        {"no interval", {client("1", 0, {}, {})}, {client("1", 900, {}, {})}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto shares = GPUSampler::engineShares(c.before, c.after, c.seconds);
        if (!c.share) {
            EXPECT_TRUE(shares.empty());
            continue;
        }
        ASSERT_EQ(shares.count("e"), 1u);
        EXPECT_DOUBLE_EQ(shares.at("e"), *c.share);
    }
}

} // namespace
} // namespace tavrick
