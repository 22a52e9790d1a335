// The helper's row of Settings ▸ General as a user meets it: a Tavrick the
// installed helper does not serve, a machine without pkexec, a setup that
// fails; each through the row's button.

#include "Style/ThemeColor.h"
#include "Models/PkexecSetup.h"
#include "Settings/LoginSettings.h"
#include "EventLoopWait.h"
#include "SettingsRig.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tavrick {
namespace {

namespace fs = std::filesystem;
using test::SettingsRig;
using Copy = HelperService::InstalledCopy;

// Clicks the row's button and waits for the run it starts to end.
void press(HelperSection& section) {
    section.button()->click();
    ASSERT_TRUE(test::waitUntil([&] { return section.button()->isEnabled(); }));
}

TEST(HelperSection, ABuildTheHelperDoesNotServeOffersToInstallItself) {
    SettingsRig rig;
    rig.unitState = "enabled";
    rig.installedCopy = Copy::otherBuild;
    HelperSection section(rig.helper.get());
    section.show();
    const std::string other =
        "The helper serves another Tavrick, " + std::string(SettingsRig::installedApplication) + ", not this build.";
    ASSERT_TRUE(test::waitUntil([&] { return section.stateText().toStdString() == other; }));
    EXPECT_EQ(section.button()->text(), "Install This Build…");

    // Refused: the reason shows, and the same offer stands.
    rig.setupResult = {false, "Authentication was dismissed: nothing was changed."};
    press(section);
    EXPECT_EQ(rig.setupRuns, std::vector<std::string>{"install"});
    EXPECT_EQ(section.stateText(), "Authentication was dismissed: nothing was changed.");
    EXPECT_EQ(section.button()->text(), "Install This Build…");

    // Installed: this build is now the copy, which is the one to start.
    rig.setupRun = [&rig](const std::string&) -> QCoro::Task<HelperClient::SetupResult> {
        rig.installedCopy = Copy::sameBuild;
        co_return HelperClient::SetupResult{true, {}};
    };
    press(section);
    EXPECT_EQ(rig.setupRuns, (std::vector<std::string>{"install", "install"}));
    EXPECT_EQ(section.stateText().toStdString(),
              "Installed for this build, but the helper serves only its installed copy: quit Tavrick and start " +
                  std::string(SettingsRig::installedApplication) + ".");
    EXPECT_EQ(section.button()->text(), "Remove");
}

TEST(HelperSection, WithoutPkexecTheRowSaysAtOnceWhatToInstall) {
    SettingsRig rig;
    const fs::path missing = rig.folder.path() / "usr/bin/pkexec";
    rig.setupRun = [&](const std::string& action) {
        PkexecSetup setup;
        setup.pkexec = missing;
        setup.programFolder = rig.folder.path();
        // Were pkexec waited for, the row would stay busy this long.
        setup.timeout = std::chrono::hours(1);
        return setup.run(action);
    };
    HelperSection section(rig.helper.get());
    section.show();
    ASSERT_TRUE(test::waitUntil([&] { return section.stateText() == "Not installed"; }));
    press(section);
    EXPECT_EQ(section.stateText().toStdString(),
              "Tavrick's helper can't be installed: " + missing.string() +
                  ", which asks for an administrator's password, is missing. Install the package \"pkexec\" (sudo "
                  "apt install pkexec).");
    // Legible: the secondary colour of text, not a field's placeholder.
    EXPECT_EQ(section.stateColor(), resolve({ColorName::secondary}, appearanceOf(&section)));
    EXPECT_EQ(section.button()->text(), "Install…");
}

TEST(HelperSection, TheInstalledSetupsSentenceReachesTheRow) {
    SettingsRig rig;
    // A machine tree with neither systemctl nor systemd, and pkexec that
    // runs the installed setup on it.
    test::TempDir machine;
    const fs::path pkexec = rig.folder.path() / "pkexec";
    rig.folder.write("pkexec", "#!/bin/sh\nTAVRICK_SETUP_TEST_ROOT='" + machine.path().string() + "' exec \"$@\"\n");
    fs::permissions(pkexec, fs::perms(0755));
    rig.setupRun = [&](const std::string& action) {
        PkexecSetup setup;
        setup.pkexec = pkexec;
        setup.programFolder = rig.folder.path();
        setup.installedSetup = fs::path(TAVRICK_SETUP_TEST_SCRIPTS) / HelperSetupProgram::fileName;
        return setup.run(action);
    };
    HelperSection section(rig.helper.get());
    section.show();
    ASSERT_TRUE(test::waitUntil([&] { return section.stateText() == "Not installed"; }));
    press(section);
    EXPECT_EQ(section.stateText(),
              "Tavrick's helper can't be installed: systemctl is missing. The helper is started by systemd.");
    EXPECT_EQ(section.button()->text(), "Install…");
}

} // namespace
} // namespace tavrick
