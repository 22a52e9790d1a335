/*
 * Checks the relay's two pure steps, reading its command line and turning the powercap tree into
 * text, without starting it as a process. The tree is a temporary directory used as the file
 * system root.
 */
#include "PowerRelay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// The three leading pairs are required and their order is fixed: the same pairs with -n before -i
// are refused. Numbers must be whole and above zero, and an option without its value fails the
// whole line.
TEST(PowerRelayTest, TheArgumentsAreExactlyTheHelpersOwn) {
    struct Case {
        std::vector<std::string> arguments;
        bool valid;
    } cases[] = {
        {{"-i", "2000", "-n", "300", "-s", "cpu_power"}, true},
        {{"-i", "2000", "-n", "300", "-s", "cpu_power", "-r", "/tmp/m", "-o", "/tmp/e"}, true},
        {{"-i", "0", "-n", "300", "-s", "cpu_power"}, false},
        {{"-i", "2000", "-n", "0", "-s", "cpu_power"}, false},
        {{"-i", "2s", "-n", "300", "-s", "cpu_power"}, false},
        {{"-i", "2000", "-n", "300", "-s", "gpu_power"}, false},
        {{"-n", "300", "-i", "2000", "-s", "cpu_power"}, false},
        {{"-i", "2000", "-n", "300", "-s", "cpu_power", "-x", "1"}, false},
        {{"-i", "2000", "-n", "300", "-s", "cpu_power", "-o"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(PowerRelay::parse(c.arguments).has_value(), c.valid);
    // Without -r and -o the defaults hold.
    auto options = PowerRelay::parse({"-i", "2000", "-n", "300", "-s", "cpu_power"});
    EXPECT_EQ(options->output, "/run/app.oskerval.Tavrick.Helper/energy");
    EXPECT_EQ(options->root, "/");
}

TEST(PowerRelayTest, TheCountersOfEveryReadableZoneInTheReadersFormat) {
    test::TempDir machine;
    machine.write("/sys/class/powercap/intel-rapl:0/energy_uj", "123456789\n");
    machine.write("/sys/class/powercap/intel-rapl:0/max_energy_range_uj", "262143328850\n");
    machine.write("/sys/class/powercap/intel-rapl:0/name", "package-0\n");
    machine.write("/sys/class/powercap/intel-rapl:0:0/energy_uj", "5000\n");
    machine.write("/sys/class/powercap/intel-rapl:0:0/max_energy_range_uj", "262143328850\n");
    machine.write("/sys/class/powercap/intel-rapl:0:0/name", "core\n");
    // No counter, and not a RAPL zone.
    machine.write("/sys/class/powercap/intel-rapl:1/name", "package-1\n");
    // This one has a counter, so only its name keeps it out.
    machine.write("/sys/class/powercap/dtpm/energy_uj", "1\n");
    // The comparison is exact, so it also fixes the order of the zones and that the line ends read
    // from the files are dropped.
    EXPECT_EQ(PowerRelay::countersText(FileSystemRoot(machine.path())),
              "intel-rapl:0 123456789 262143328850 package-0\n"
              "intel-rapl:0:0 5000 262143328850 core\n");
}

} // namespace
} // namespace tavrick
