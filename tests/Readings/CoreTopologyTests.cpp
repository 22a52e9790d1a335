// CPU topology: tiers, names and clusters, from node lists and from
// /sys/devices/system/cpu trees.

#include "Readings/CPU/CoreTopology.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tavrick {
namespace {

// Keeps the order and the duplicates of the list, so tests can hand in unsorted or repeated CPUs.
// The tuple order is CPU, die, cluster, kind.
std::vector<CPUNode> nodes(std::initializer_list<std::tuple<std::int64_t, std::int64_t, std::int64_t, char>> list) {
    std::vector<CPUNode> out;
    for (const auto& [cpu, die, cluster, kind] : list) out.push_back(CPUNode{cpu, die, cluster, kind});
    return out;
}

// Numbers the CPUs upwards from first, all on die 0 and cluster 0. A second call can continue the
// numbering, as with four E CPUs starting at 8.
std::vector<CPUNode> repeated(char kind, int count, std::int64_t first = 0) {
    std::vector<CPUNode> out;
    for (int i = 0; i < count; ++i) out.push_back(CPUNode{first + i, 0, 0, kind});
    return out;
}

// Letter case and surrounding spaces or tabs do not matter. Text that matches no tier gives other,
// not an error.
TEST(CoreTier, PerformanceLevelNames) {
    EXPECT_EQ(coreTierFromPerflevelName("  Performance\t"), CoreTier::performance);
    EXPECT_EQ(coreTierFromPerflevelName("SUPER"), CoreTier::superCore);
    EXPECT_EQ(coreTierFromPerflevelName("Efficiency\n"), CoreTier::other);
    EXPECT_EQ(coreTierFromPerflevelName(""), CoreTier::other);
}

TEST(CoreTopology, TiersByKindFollowLevelsOnlyWhenTheyFit) {
    // Eight P CPUs followed by four E CPUs. Levels fit when their counts match the kinds in this
    // order, 8 and then 4.
    auto pe = repeated('P', 8);
    auto e = repeated('E', 4, 8);
    pe.insert(pe.end(), e.begin(), e.end());
    using Map = std::map<char, CoreTier>;
    EXPECT_EQ(CoreTopology::tiersByKind(pe, {{"Performance", 8}, {"Efficiency", 4}}),
              (Map{{'P', CoreTier::performance}, {'E', CoreTier::efficiency}}));
    // Levels in the other order do not fit: letters map by themselves.
    EXPECT_EQ(CoreTopology::tiersByKind(pe, {{"Efficiency", 4}, {"Performance", 8}}),
              (Map{{'P', CoreTier::performance}, {'E', CoreTier::efficiency}}));
    // Names decide when they fit, even against the letters.
    EXPECT_EQ(CoreTopology::tiersByKind(pe, {{"Super", 8}, {"Other", 4}}),
              (Map{{'P', CoreTier::superCore}, {'E', CoreTier::other}}));
    // Without levels the letters decide, and P depends on its company: it is super here because M
    // takes performance, but plain performance when only E stands beside it.
    EXPECT_EQ(CoreTopology::tiersByKind(nodes({{0, 0, 0, 'P'}, {1, 0, 1, 'M'}, {2, 0, 2, 'E'}}), {}),
              (Map{{'P', CoreTier::superCore}, {'M', CoreTier::performance}, {'E', CoreTier::efficiency}}));
    auto pm = repeated('P', 4);
    auto m = repeated('M', 6, 4);
    pm.insert(pm.end(), m.begin(), m.end());
    // Three levels meet two kinds. The surplus level must not add an entry to the map.
    EXPECT_EQ(CoreTopology::tiersByKind(pm, {{"Super", 4}, {"Performance", 6}, {"Efficiency", 2}}),
              (Map{{'P', CoreTier::superCore}, {'M', CoreTier::performance}}));
    // An unknown letter still gets an entry, with tier other, so no kind present among the nodes
    // lacks a tier.
    EXPECT_EQ(CoreTopology::tiersByKind(repeated('X', 2), {}), (Map{{'X', CoreTier::other}}));
    EXPECT_TRUE(CoreTopology::tiersByKind({}, {{"Performance", 1}}).empty());
}

// The order is P, M, E and then the remaining letters alphabetically, so E comes before A. A kind
// is not before itself, which sorting functions require of a comparison.
TEST(CoreTopology, KindOrder) {
    EXPECT_TRUE(CoreTopology::kindOrder('P', 'M'));
    EXPECT_TRUE(CoreTopology::kindOrder('M', 'E'));
    EXPECT_TRUE(CoreTopology::kindOrder('E', 'A'));
    EXPECT_TRUE(CoreTopology::kindOrder('A', 'X'));
    EXPECT_FALSE(CoreTopology::kindOrder('P', 'P'));
}

// Only cluster names with an optional die prefix and a plain number count. ECPM, GPUPH, PACC0_CPU,
// the die "X" and the number "-1" are all ignored.
TEST(CoreTopology, ChannelGroupsAreSortedByNumberAndDeduplicated) {
    auto groups = CoreTopology::channelsByCluster(
        {"PCPU1", "ECPU", "PCPU", "PCPU", "DIE_1_PCPU", "ECPM", "GPUPH", "PACC0_CPU", "DIE_X_PCPU", "PCPU-1"});
    using Key = CoreTopology::ClusterKey;
    // The size has to be checked first, because operator[] below would insert an empty group for a
    // missing key.
    EXPECT_EQ(groups.size(), 3u);
    // A name without a number sorts before number 1, although PCPU1 was listed first, and the
    // repeated PCPU appears once.
    EXPECT_EQ(groups[(Key{0, 'P'})], (std::vector<std::string>{"PCPU", "PCPU1"}));
    EXPECT_EQ(groups[(Key{0, 'E'})], (std::vector<std::string>{"ECPU"}));
    EXPECT_EQ(groups[(Key{1, 'P'})], (std::vector<std::string>{"DIE_1_PCPU"}));
}

TEST(CoreTopology, ChannelNamesAreTakenPerGroupWhenTheCountsMatch) {
    // The cluster numbers have a gap on purpose. Names go by rank within the kind, not by number:
    // cluster 4 takes PCPU and cluster 7 takes PCPU1.
    auto n = nodes({{0, 0, 0, 'E'}, {1, 0, 4, 'P'}, {2, 0, 7, 'P'}});
    CoreTopology t(n, {}, {"PCPU1", "ECPU", "PCPU"});
    EXPECT_EQ(t.cores().at(1).cluster, "PCPU");
    EXPECT_EQ(t.clusters().at("PCPU1").cpus, (std::vector<std::int64_t>{2}));
    // The place is the rank within the kind counted from 0, so it is 1 here although the cluster
    // number is 7.
    EXPECT_EQ(t.clusters().at("PCPU1").place, 1);

    // Two channels for three P clusters: the P names are made up, the E
    // group still takes its channel.
    auto three = nodes({{0, 0, 0, 'E'}, {1, 0, 1, 'P'}, {2, 0, 2, 'P'}, {3, 0, 3, 'P'}});
    CoreTopology u(three, {}, {"PCPU", "PCPU1", "ECPU"});
    // No channel carries this name, so finding it shows that the names of the P group were
    // generated.
    EXPECT_TRUE(u.clusters().count("PCPU2"));
    auto ordered = u.orderedClusters();
    ASSERT_EQ(ordered.size(), 4u);
    EXPECT_EQ(ordered[0].name, "PCPU");
    EXPECT_EQ(ordered[3].name, "ECPU");
}

TEST(CoreTopology, DiePrefixesOnlyWithSeveralDiesAndCpusListedOnce) {
    auto two = nodes({{0, 0, 0, 'E'}, {1, 0, 1, 'P'}, {2, 0, 2, 'P'}, {3, 1, 0, 'E'}, {4, 1, 1, 'P'}, {5, 1, 2, 'P'}});
    CoreTopology t(two, {}, {});
    EXPECT_EQ(t.dies(), 2);
    std::vector<std::string> names;
    for (const auto& c : t.orderedClusters()) names.push_back(c.name);
    // Kinds are sorted ahead of dies: all P clusters of both dies come before the first E cluster,
    // and the numbering starts again on each die.
    EXPECT_EQ(names, (std::vector<std::string>{"DIE_0_PCPU", "DIE_0_PCPU1", "DIE_1_PCPU", "DIE_1_PCPU1",
                                               "DIE_0_ECPU", "DIE_1_ECPU"}));
    EXPECT_EQ(t.clusters().at("DIE_1_PCPU1").place, 1);

    // All CPUs sit on die 1, yet there is no prefix and dies() is 1: distinct dies are counted,
    // not the highest number.
    CoreTopology one(nodes({{3, 1, 0, 'P'}, {1, 1, 0, 'P'}, {1, 1, 0, 'P'}}), {}, {});
    ASSERT_EQ(one.clusters().size(), 1u);
    // A CPU listed twice counts once; CPUs ascend.
    EXPECT_EQ(one.clusters().at("PCPU").cpus, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(one.dies(), 1);
    EXPECT_EQ(CoreTopology().dies(), 0);
}

TEST(CoreTopology, ThreeCapacitiesOfOneArmMachineMakeSuperPerformanceAndEfficiency) {
    test::TempDir dir;
    dir.write("/sys/devices/system/cpu/online", "0-7\n");
    // The highest capacity, 1024, makes one super CPU and the lowest, 300, four efficiency CPUs.
    // Both values in between, 800 and 900, count as performance, which makes three.
    const int capacity[] = {300, 300, 300, 300, 800, 800, 900, 1024};
    for (int c = 0; c < 8; ++c)
        dir.write("/sys/devices/system/cpu/cpu" + std::to_string(c) + "/cpu_capacity",
                  std::to_string(capacity[c]) + "\n");
    // Each frequency policy is one domain and becomes its own cluster. That separates CPUs 4 and 5
    // from CPU 6 although all three share a tier.
    dir.write("/sys/devices/system/cpu/cpufreq/policy0/related_cpus", "0 1 2 3\n");
    dir.write("/sys/devices/system/cpu/cpufreq/policy4/related_cpus", "4 5\n");
    dir.write("/sys/devices/system/cpu/cpufreq/policy6/related_cpus", "6\n");
    dir.write("/sys/devices/system/cpu/cpufreq/policy7/related_cpus", "7\n");
    FileSystemRoot root(dir.path());
    auto tiers = CoreTopology::readTiers(root);
    EXPECT_EQ(tiers, (std::vector<CPUTier>{{"Super", 1}, {"Performance", 3}, {"Efficiency", 4}}));
    CoreTopology t(CoreTopology::readNodes(root), tiers, {});
    std::vector<std::string> names;
    for (const auto& c : t.orderedClusters()) names.push_back(c.name + ":" + rawValue(c.tier));
    // The middle capacities form two clusters of kind M, one per domain.
    EXPECT_EQ(names, (std::vector<std::string>{"PCPU:super", "MCPU:performance", "MCPU1:performance",
                                               "ECPU:efficiency"}));
    EXPECT_EQ(t.clusters().at("MCPU").cpus, (std::vector<std::int64_t>{4, 5}));
}

TEST(CoreTopology, PackagesAreDiesAndCpusOutsideTheOnlineListAreLeftOut) {
    test::TempDir dir;
    dir.write("/sys/devices/system/cpu/online", "0-1,3\n");
    // CPU 2 gets a topology folder like the others, so only the online list can keep it out.
    for (int c = 0; c < 4; ++c)
        dir.write("/sys/devices/system/cpu/cpu" + std::to_string(c) + "/topology/physical_package_id",
                  c < 2 ? "0\n" : "1\n");
    FileSystemRoot root(dir.path());
    auto n = CoreTopology::readNodes(root);
    ASSERT_EQ(n.size(), 3u);
    // Index 2 holds CPU 3, as CPU 2 is left out. Its package 1 becomes die 1, and with neither
    // capacities nor frequency policies it falls back to cluster 0 and kind P.
    EXPECT_EQ(n[2], (CPUNode{3, 1, 0, 'P'}));
    CoreTopology t(n, CoreTopology::readTiers(root), {});
    EXPECT_EQ(t.clusters().at("DIE_1_PCPU").cpus, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(t.cores().at(0).tier, CoreTier::performance);
    // A missing tree gives an empty list and does not throw.
    EXPECT_TRUE(CoreTopology::readNodes(FileSystemRoot(dir.path() / "missing")).empty());
}

} // namespace
} // namespace tavrick
