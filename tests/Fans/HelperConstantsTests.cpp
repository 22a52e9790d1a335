/*
 * Checks the relay arguments, the interval limits and the fixed names in HelperConstants.
 */
#include "Fans/HelperConstants.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrick;

TEST(HelperConstants, RelayArguments) {
    struct Case {
        std::int64_t ms;
        const char* count;
    };
    // The count is 600000 divided by the interval, at least 1: 700000 would give 0 and becomes 1.
    // Intervals below 1 are raised to 1 first, which also avoids dividing by zero.
    const Case cases[] = {{1000, "600"}, {2000, "300"}, {60000, "10"}, {700000, "1"}, {0, "600000"}, {-5, "600000"}};
    for (const auto& c : cases) {
        const std::string interval = std::to_string(std::max<std::int64_t>(c.ms, 1));
        EXPECT_EQ(HelperConstants::powerRelayArguments(c.ms),
                  (std::vector<std::string>{"-i", interval, "-n", c.count, "-s", "cpu_power"}))
            << c.ms;
    }
}

TEST(HelperConstants, ClampedInterval) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {500, 1000}, {1000, 1000}, {2500, 2500}, {90000, 60000}, {-5, 1000}};
    for (const auto& [in, out] : cases) EXPECT_EQ(HelperConstants::clampedInterval(in), out) << in;
}

TEST(HelperConstants, NamesShareTheLabel) {
    // The unit names must be the label plus a suffix, so changing one alone fails here.
    const std::string label = HelperConstants::label;
    EXPECT_EQ(label, "app.oskerval.Tavrick.Helper");
    EXPECT_EQ(std::string(HelperConstants::serviceUnit), label + ".service");
    EXPECT_EQ(std::string(HelperConstants::socketUnit), label + ".socket");
    EXPECT_EQ(std::string(HelperConstants::version), "3");
}
