#include "History/CulpritRanking.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavrick {
namespace {

TEST(CulpritRankingBundlePath, FindsTheFirstComponentEndingInApp) {
    struct Case {
        const char* path;
        std::optional<std::string> bundle;
    };
    const Case cases[] = {
        {"/Applications/Mail.app/Contents/MacOS/Mail", "/Applications/Mail.app"},
        // The outermost bundle wins over one nested inside it.
        {"/Applications/Xcode.app/Contents/Developer/Applications/Simulator.app/Contents/MacOS/Simulator",
         "/Applications/Xcode.app"},
        // A relative path stays relative; doubled separators survive.
        {"opt/Tool.app/bin/tool", "opt/Tool.app"},
        {"//opt//Tool.app//bin", "//opt//Tool.app"},
        // The bundle may be the executable's own name, or the last piece.
        {"/opt/Editor.app", "/opt/Editor.app"},
        {"/opt/.app/x", "/opt/.app"},
        // Case matters, and "app" must end the component.
        {"/Applications/Mail.APP/Contents/MacOS/Mail", std::nullopt},
        {"/opt/Mail.application/bin/mail", std::nullopt},
        {"/usr/bin/firefox", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CulpritRanking::bundlePath(c.path), c.bundle) << c.path;
}

} // namespace
} // namespace tavrick
