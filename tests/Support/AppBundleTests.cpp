#include "Support/AppBundle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavrick {
namespace {

TEST(AppBundlePath, FindsTheFirstComponentEndingInApp) {
    struct Case {
        const char* path;
        std::optional<std::string> bundle;
    };
    const Case cases[] = {
        {"/opt/Apps/Quill.app/Contents/bin/quill", "/opt/Apps/Quill.app"},
        // The outermost bundle wins over one nested inside it.
        {"/opt/Apps/Forge.app/Contents/Tools/Viewer.app/Contents/bin/viewer", "/opt/Apps/Forge.app"},
        // A relative path stays relative; doubled separators survive.
        {"opt/Tool.app/bin/tool", "opt/Tool.app"},
        {"//opt//Tool.app//bin", "//opt//Tool.app"},
        // The bundle may be the executable's own name, or the last piece.
        {"/opt/Editor.app", "/opt/Editor.app"},
        {"/opt/.app/x", "/opt/.app"},
        // Case matters, and "app" must end the component.
        {"/opt/Apps/Quill.APP/Contents/bin/quill", std::nullopt},
        {"/opt/Quill.application/bin/quill", std::nullopt},
        {"/usr/bin/quill", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(appBundlePath(c.path), c.bundle) << c.path;
}

} // namespace
} // namespace tavrick
