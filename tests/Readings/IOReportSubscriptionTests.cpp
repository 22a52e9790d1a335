// The channel subscription: names, patterns and sampled channels.

#include "Readings/Power/IOReportSubscription.h"
#include "Shim/PerformanceChannels.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace tavrick {
namespace {

// The stem splits into an optional die prefix, one cluster letter and a number. Cluster number 0
// is stored as an empty string, so "PACC0" gives the same form as a name without a number, while
// "PACC1" keeps its "1".
TEST(ComplexName, ParsesClusterStems) {
    EXPECT_EQ(ComplexName::parse("PACC1"), (ComplexName{"", 'P', "1"}));
    EXPECT_EQ(ComplexName::parse("DIE_1_EACC"), (ComplexName{"DIE_1_", 'E', ""}));
    EXPECT_EQ(ComplexName::parse("PACC0"), (ComplexName{"", 'P', ""}));
    EXPECT_EQ(ComplexName::parse("MACC"), (ComplexName{"", 'M', ""}));
    // Each name breaks one part of the form: a die number that is not digits or is empty, a stem
    // with a wrong or missing letter, text after the stem, no stem at all, or lower case.
    for (const char* bad : {"DIE_x_PACC0", "EAC", "PACCX1", "PBCC1", "DIE_1", "pACC", "DIE__PACC"})
        EXPECT_FALSE(ComplexName::parse(bad)) << bad;
}

// A parsed name is rebuilt with the cluster number last, so "PACC1_CPM" becomes "PCPM1". A name
// that does not parse, such as "DIE_x_PACC0", or is classic already comes back unchanged.
TEST(IOReportSubscription, ClusterChannelNamesTakeTheClassicForm) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"EACC", "ECPU"},       {"PACC0", "PCPU"},          {"PACC1_CPM", "PCPM1"},
                 {"DIE_1_PACC0", "DIE_1_PCPU"}, {"MACC", "MCPU"},   {"DIE_x_PACC0", "DIE_x_PACC0"},
                 {"PCPU", "PCPU"},       {"EACC_CPM", "ECPM"}};
    for (const auto& c : cases) EXPECT_EQ(IOReportSubscription::clusterChannelName(c.in), c.out);
}

// regex_match needs the whole name to fit, which is why "CPU Energy " with its trailing space is
// refused. The two patterns differ in the core names: "PCPU" belongs to the classic one and
// "PACC0_CPU" to the complex one.
TEST(IOReportSubscription, EnergyPatternSelectsTheKnownChannels) {
    std::regex classic(IOReportSubscription::energyPattern(false));
    std::regex complex(IOReportSubscription::energyPattern(true));
    for (const char* name : {"CPU Energy", "DIE_1_CPU Energy", "GPU Energy", "ANE0", "ANE0_1", "DRAM", "DRAM_1",
                             "PCPU", "ECPU1", "FAB", "FAB_1", "DISPEXT0", "DIE_0_AMCC2_1"})
        EXPECT_TRUE(std::regex_match(name, classic)) << name;
    for (const char* name : {"GPU", "CPU Energy ", "PACC0_CPU", "SOC", "DRAM_x"})
        EXPECT_FALSE(std::regex_match(name, classic)) << name;
    EXPECT_TRUE(std::regex_match("PACC0_CPU", complex));
    EXPECT_FALSE(std::regex_match("PCPU", complex));
}

TEST(IOReportSubscription, SubscribesToTheClustersAndEnergyOfAMachine) {
    FileSystemRoot root(test::fixturePath("machines/arm-big-little"));
    auto subscription = IOReportSubscription::create(root);
    ASSERT_TRUE(subscription);
    EXPECT_FALSE(subscription->accComplex());
    EXPECT_EQ(subscription->stateChannelNames(), (std::vector<std::string>{"ECPU", "PCPU"}));

    // Only the channels matching the pattern stay in the set.
    tavrick_ior_set* cpu = IOReportSubscription::channels(root, "CPU Stats", "CPU Complex Performance States", "^E.*$");
    ASSERT_TRUE(cpu);
    ASSERT_EQ(tavrick_ior_channel_count(cpu), 1);
    EXPECT_STREQ(tavrick_ior_channel_name(cpu, 0), "ECPU");
    EXPECT_EQ(tavrick_ior_state_count(cpu, 0), 4);
    EXPECT_STREQ(tavrick_ior_state_name(cpu, 0, 0), "IDLE");
    EXPECT_STREQ(tavrick_ior_state_name(cpu, 0, 3), "V2P0");
    // The set returned by channels() belongs to the caller, so the names read from it are compared
    // before this release.
    tavrick_ior_release_set(cpu);
    // No match, an absent group and a pattern that does not compile all give a null set, so a
    // caller needs one check and no exception handler.
    EXPECT_FALSE(IOReportSubscription::channels(root, "CPU Stats", nullptr, "^nothing$"));
    EXPECT_FALSE(IOReportSubscription::channels(root, "GPU Stats", "GPU Performance States", "^GPUPH$"));
    EXPECT_FALSE(IOReportSubscription::channels(root, "Energy Model", nullptr, "(unclosed"));

    // Nothing moved: every channel is there with zero energy and residency.
    auto channels = subscription->sample();
    ASSERT_TRUE(channels);
    std::vector<std::string> names;
    for (const auto& c : *channels) {
        names.push_back(c.name);
        if (c.joules) {
            EXPECT_EQ(*c.joules, 0);
        }
    }
    // State channels come first and energy channels follow, and this order is part of what is
    // compared.
    EXPECT_EQ(names, (std::vector<std::string>{"ECPU", "PCPU", "CPU Energy", "GPU Energy", "DRAM", "FAB"}));
}

TEST(IOReportSubscription, DeltaItemsBecomeChannelsByTheirUnits) {
    // A delta set made by the channel layer from two samples of a small tree.
    test::TempDir dir;
    dir.write("/sys/class/powercap/intel-rapl:0/name", "package-0\n");
    dir.write("/sys/class/powercap/intel-rapl:0/max_energy_range_uj", "1000000\n");
    dir.write("/sys/class/powercap/intel-rapl:0/energy_uj", "999000\n");
    FileSystemRoot root(dir.path());
    auto subscription = IOReportSubscription::create(root);
    ASSERT_TRUE(subscription);
    EXPECT_TRUE(subscription->accComplex()); // no classic state channel
    dir.write("/sys/class/powercap/intel-rapl:0/energy_uj", "1500\n"); // wrapped
    auto channels = subscription->sample();
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->size(), 1u);
    EXPECT_EQ((*channels)[0].name, "CPU Energy");
    // create() took the baseline of 999000, so the wrapped step is 1000000 - 999000 + 1500 = 2500
    // microjoules, or 0.0025 J.
    EXPECT_NEAR(*(*channels)[0].joules, 0.0025, 1e-12);

    // A counter that went back without wrapping is dropped, not negative.
    dir.write("/sys/class/powercap/intel-rapl:0/max_energy_range_uj", "0\n");
    // A new subscription starts from 1500. The later value of 1000 is lower, and a range of 0
    // leaves nothing to correct it with. The sample itself still succeeds, with an empty list.
    auto unknownRange = IOReportSubscription::create(root);
    ASSERT_TRUE(unknownRange);
    dir.write("/sys/class/powercap/intel-rapl:0/energy_uj", "1000\n");
    auto back = unknownRange->sample();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
}

} // namespace
} // namespace tavrick
