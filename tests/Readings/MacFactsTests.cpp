/*
 * Checks the machine facts and their JSON form, the mapping of core tier names, the SampleParts
 * bit set, and the system values that Sysctl answers from Linux files. The MacFacts tests start
 * from sampleFacts() and change or erase a few things, so a different outcome can be traced to
 * them. SysctlTree writes a small /proc, /sys and /etc into a temporary directory before each of
 * its tests, and Sysctl is pointed there instead of at the real machine.
 */
#include "Readings/MacFacts.h"
#include "Support/Json.h"
#include "Readings/SampleParts.h"
#include "Readings/Platform/Sysctl.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

MacFacts sampleFacts() {
    MacFacts f;
    f.productName = "Laptop 14";
    f.model = "vendor,board";
    f.chip = "Example CPU";
    f.osVersion = "Debian GNU/Linux 12 (bookworm)";
    f.osBuild = "6.1.0-18-arm64";
    // The largest unsigned 64-bit value, 2^64 - 1. Passing through a signed integer or a double on
    // the way to JSON and back would change it.
    f.memory = 18446744073709551615ull;
    f.logicalCores = 12;
    f.tiers = {{CoreTier::performance, 8}, {CoreTier::efficiency, 4}};
    f.gpuCores = 19;
    f.hasBattery = true;
    f.fans = 2;
    f.clusters = {"PCPU", "PCPU1", "ECPU"};
    return f;
}

TEST(MacFacts, JsonRoundTripInKeyOrder) {
    MacFacts f = sampleFacts();
    // Comparing the written text pins the order of the keys as well as their values.
    EXPECT_EQ(json::write(f.toJson()),
              R"x({"productName":"Laptop 14","model":"vendor,board","chip":"Example CPU",)x"
              R"x("osVersion":"Debian GNU/Linux 12 (bookworm)","osBuild":"6.1.0-18-arm64",)x"
              R"x("memory":18446744073709551615,"logicalCores":12,)x"
              R"x("tiers":[{"tier":"performance","cores":8},{"tier":"efficiency","cores":4}],)x"
              R"x("gpuCores":19,"hasBattery":true,"fans":2,"clusters":["PCPU","PCPU1","ECPU"]})x");
    // Equality passes over osBuild, so a build lost in reading would not show here; the text above
    // covers only the writing.
    EXPECT_EQ(MacFacts::fromJson(f.toJson()), f);
}

TEST(MacFacts, OptionalAndRequiredKeys) {
    Json j = sampleFacts().toJson();
    j.erase("osBuild");
    j.erase("gpuCores");
    // productName is optional as well: reading must not throw without it.
    j.erase("productName");
    auto f = MacFacts::fromJson(j);
    EXPECT_FALSE(f.osBuild);
    EXPECT_FALSE(f.gpuCores);
    for (const char* key : {"clusters", "osVersion", "memory", "logicalCores", "tiers", "hasBattery", "fans"}) {
        SCOPED_TRACE(key);
        // A fresh copy each time, so that exactly one key is missing when the exception is
        // expected.
        Json missing = sampleFacts().toJson();
        missing.erase(key);
        EXPECT_THROW(MacFacts::fromJson(missing), DecodingError);
    }
    Json badTier = sampleFacts().toJson();
    // An unknown tier is an error in JSON, whereas coreTierFromPerflevelName turns an unknown name
    // into CoreTier::other.
    badTier["tiers"][0]["tier"] = "turbo";
    EXPECT_THROW(MacFacts::fromJson(badTier), DecodingError);
}

TEST(MacFacts, EqualityIgnoresOnlyTheBuild) {
    MacFacts a = sampleFacts(), b = sampleFacts();
    b.osBuild = "other";
    EXPECT_EQ(a, b);
    // The same two tiers in the other order make the facts unequal, so the order of tiers is part
    // of their value.
    b.tiers = {{CoreTier::efficiency, 4}, {CoreTier::performance, 8}};
    EXPECT_NE(a, b);
    b = sampleFacts();
    b.gpuCores.reset();
    EXPECT_NE(a, b);
}

TEST(CoreTier, FromPerformanceLevelNames) {
    // Letter case and surrounding blanks do not matter, and names that match no tier, the empty
    // one included, give other.
    const std::pair<const char*, CoreTier> cases[] = {
        {"Performance", CoreTier::performance}, {" \tEfficiency\t", CoreTier::efficiency},
        {"SUPER", CoreTier::superCore},         {"Balanced", CoreTier::other},
        {"", CoreTier::other},
    };
    for (const auto& [name, tier] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(coreTierFromPerflevelName(name), tier);
    }
    EXPECT_EQ(json::write(json::encode(CoreTier::superCore)), "\"super\"");
}

TEST(SampleParts, SetAlgebra) {
    SampleParts a{SampleParts::cpu, SampleParts::memory};
    // cpu is 1 and memory is 8. The symmetric difference below drops the shared cpu and leaves
    // gpu, 2, and memory, 8.
    EXPECT_EQ(a.rawValue(), 9);
    // 4095 is 2^12 - 1, one bit for each of the twelve parts that are joined at the end of this
    // test.
    EXPECT_EQ(SampleParts::all.rawValue(), 4095);
    EXPECT_TRUE(a.contains(SampleParts::cpu));
    // contains asks for every part of its argument; sharing cpu is not enough.
    EXPECT_FALSE(a.contains(SampleParts{SampleParts::cpu, SampleParts::gpu}));
    EXPECT_TRUE(a.isSubset(SampleParts::all));
    EXPECT_TRUE(a.isDisjoint(SampleParts::gpu));
    EXPECT_EQ(a.symmetricDifference(SampleParts{SampleParts::cpu, SampleParts::gpu}).rawValue(), 2 + 8);
    // insert and remove tell whether the set changed. Removing gpu and sleep together gives true
    // although only gpu was in it.
    EXPECT_TRUE(a.insert(SampleParts::gpu));
    EXPECT_FALSE(a.insert(SampleParts::gpu));
    EXPECT_TRUE(a.remove(SampleParts{SampleParts::gpu, SampleParts::sleep}));
    EXPECT_FALSE(a.remove(SampleParts::sleep));
    EXPECT_EQ(a, SampleParts(9));
    EXPECT_TRUE(SampleParts().isEmpty());
    SampleParts allMembers;
    for (auto p : {SampleParts::cpu, SampleParts::gpu, SampleParts::power, SampleParts::memory, SampleParts::sensors,
                   SampleParts::battery, SampleParts::disks, SampleParts::volumes, SampleParts::network,
                   SampleParts::processes, SampleParts::allSensors, SampleParts::sleep})
        allMembers.formUnion(p);
    EXPECT_EQ(allMembers, SampleParts::all);
}

// A small machine: what the named system values are read from.
class SysctlTree : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("/proc/meminfo", "MemTotal:       16318764 kB\nMemFree:         1000 kB\n");
        // Ranges and single numbers are mixed on purpose: 4 + 1 + 2 gives the 7 logical CPUs
        // expected below, while the possible list gives 12.
        dir.write("/sys/devices/system/cpu/online", "0-3,6,8-9\n");
        dir.write("/sys/devices/system/cpu/possible", "0-11\n");
        dir.write("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: Vendor\nmodel name\t: Example CPU @ 3.0GHz\n\n"
                                    "processor\t: 1\nmodel name\t: Example CPU @ 3.0GHz\n");
        dir.write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
        dir.write("/proc/stat", "cpu 1 2 3 4\nbtime 1700000000\n");
        dir.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n"
                                     "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        // The explicit length keeps the null bytes inside: 12 for the first entry and 11 for the
        // second, each with its terminator. Without it the string would end after the first name.
        std::string compatible("vendor,j314\0vendor,soc\0", 23);
        dir.write("/proc/device-tree/compatible", compatible);
        for (int cpu = 0; cpu < 4; ++cpu) {
            std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
            dir.write(base + "physical_package_id", "0\n");
            // CPUs 0 and 1 share core 0, and 2 and 3 share core 1, so four threads make the two
            // physical cores expected below.
            dir.write(base + "core_id", std::to_string(cpu / 2) + "\n");
        }
    }
    test::TempDir dir;
};

TEST_F(SysctlTree, AnswersNamesFromTheirLinuxSources) {
    Sysctl sysctl{FileSystemRoot(dir.path())};
    // The file gives kB and the answer is in bytes, hence the factor of 1024.
    EXPECT_EQ(sysctl.integer("hw.memsize"), 16318764ll * 1024);
    EXPECT_EQ(sysctl.integer("hw.logicalcpu"), 7);
    EXPECT_EQ(sysctl.integer("hw.logicalcpu_max"), 12);
    EXPECT_EQ(sysctl.integer("hw.physicalcpu"), 2);
    EXPECT_EQ(sysctl.integer("kern.boottime"), 1700000000);
    EXPECT_EQ(sysctl.string("machdep.cpu.brand_string"), "Example CPU @ 3.0GHz");
    EXPECT_EQ(sysctl.string("kern.osversion"), "6.1.0-18-amd64");
    // Only the first of the null-separated entries is taken.
    EXPECT_EQ(sysctl.string("hw.model"), "vendor,j314");
    EXPECT_EQ(sysctl.osVersion(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(sysctl.integer("hw.nosuchname"), std::nullopt);
    EXPECT_EQ(sysctl.string("kern.nosuchname"), std::nullopt);
}

TEST(Sysctl, MissingFilesGiveNothing) {
    test::TempDir empty;
    Sysctl sysctl{FileSystemRoot(empty.path())};
    // A missing file gives no value instead of 0, so callers can tell unknown from none.
    EXPECT_EQ(sysctl.integer("hw.memsize"), std::nullopt);
    EXPECT_EQ(sysctl.integer("hw.logicalcpu"), std::nullopt);
    EXPECT_EQ(sysctl.string("hw.model"), std::nullopt);
    EXPECT_EQ(sysctl.string("machdep.cpu.brand_string"), std::nullopt);
    EXPECT_EQ(sysctl.osVersion(), std::nullopt);
}

TEST(Sysctl, CPUListCounting) {
    // The third list counts 4 + 1 + 2 = 7. An empty list is a valid count of 0, while a reversed
    // range or a word gives no value at all.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 1}, {"0-7", 8}, {"0-3,8,10-11", 7}, {"", 0}, {"3-1", std::nullopt}, {"x", std::nullopt},
    };
    for (const auto& [list, count] : cases) {
        SCOPED_TRACE(list);
        EXPECT_EQ(countCPUList(list), count);
    }
}

} // namespace
} // namespace tavrick
