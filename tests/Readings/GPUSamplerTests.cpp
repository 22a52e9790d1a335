// The GPU part from DRM and per-process GPU time from DRM fdinfo.

#include "Readings/GPUSampler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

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

} // namespace
} // namespace tavrick
