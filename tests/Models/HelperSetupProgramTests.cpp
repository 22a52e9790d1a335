#include "Models/HelperSetupProgram.h"

#include "Models/PkexecSetup.h"
#include "TestSupport.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

// A machine with Tavrick installed under usr/ and a build of it under
// build/, each with or without its setup program.
struct SetupTree {
    test::TempDir dir;
    fs::path installed = dir.path() / "usr/libexec/tavrick/tavrick-helper-setup";
    fs::path programFolder = dir.mkdir("build/Tavrick");
    fs::path beside = programFolder / "tavrick-helper-setup";

    void place(const fs::path& path, fs::perms permissions = fs::perms(0755)) const {
        fs::create_directories(path.parent_path());
        dir.write(fs::relative(path, dir.path()).string(), "#!/bin/sh\n");
        fs::permissions(path, permissions);
    }
};

TEST(HelperSetupProgram, TheSetupBesideTheBuildComesFirstThenTheInstalledOne) {
    struct Case {
        const char* name;
        bool installed;
        bool beside;
        // Which is run: 'b' beside the program, 'i' the installed one.
        char found;
    };
    const Case cases[] = {
        {"a build, with an older copy installed", true, true, 'b'},
        {"an installed Tavrick", true, false, 'i'},
        {"a build, nothing installed", false, true, 'b'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupTree tree;
        if (c.installed) tree.place(tree.installed);
        if (c.beside) tree.place(tree.beside);
        const HelperSetupProgram setup = HelperSetupProgram::find(tree.programFolder, tree.installed);
        ASSERT_TRUE(setup.path);
        EXPECT_EQ(*setup.path, c.found == 'b' ? tree.beside : tree.installed);
        EXPECT_TRUE(setup.error.empty());
    }
}

TEST(HelperSetupProgram, WithNoSetupToRunTheErrorNamesWhereItWasLookedFor) {
    SetupTree tree;
    // Neither a setup that cannot be run nor a folder of that name counts.
    tree.place(tree.beside, fs::perms(0644));
    fs::create_directories(tree.installed);
    const HelperSetupProgram setup = HelperSetupProgram::find(tree.programFolder, tree.installed);
    EXPECT_FALSE(setup.path);
    EXPECT_EQ(setup.error, "Tavrick's helper can't be installed: its setup program is missing from " +
                               tree.installed.string() + " and from " + tree.beside.string() + ".");
}

// The build of these tests leaves a setup beside the program it built, and
// that setup installs this build's own programs.
TEST(HelperSetupProgram, ABuildLeavesItsSetupBesideTheProgram) {
    const fs::path folder = TAVRICK_APP_FOLDER;
    const HelperSetupProgram setup = HelperSetupProgram::find(folder, "/nonexistent/tavrick-helper-setup");
    ASSERT_TRUE(setup.path) << setup.error;
    EXPECT_EQ(*setup.path, folder / "tavrick-helper-setup");
    const std::string script = test::readFile(*setup.path);
    EXPECT_NE(script.find("built_app=\"$root\"'" + (folder / "Tavrick").string() + "'"), std::string::npos) << script;
    EXPECT_EQ(script.find("$<"), std::string::npos) << "every generator expression is expanded";
    EXPECT_EQ(script.find('@'), std::string::npos) << "every variable is replaced";
    // Run as root, it takes no path from whoever runs it.
    EXPECT_NE(script.find("\nroot=''\n"), std::string::npos) << script;
    EXPECT_EQ(script.find("TAVRICK_SETUP_TEST_ROOT"), std::string::npos) << script;
}

// pkexec, played by a script of the test's own that writes what it was
// given to `arguments` and then does what a case asks.
struct FakePkexec {
    SetupTree tree;
    fs::path pkexec = tree.dir.path() / "pkexec";
    fs::path arguments = tree.dir.path() / "arguments";

    explicit FakePkexec(const std::string& then) {
        tree.place(tree.beside);
        tree.dir.write("pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + arguments.string() + "'\n" + then + "\n");
        fs::permissions(pkexec, fs::perms(0755));
    }
    PkexecSetup setup() const {
        PkexecSetup made;
        made.pkexec = pkexec;
        made.programFolder = tree.programFolder;
        made.installedSetup = tree.installed;
        return made;
    }
};

TEST(PkexecSetup, WithoutPkexecItFailsAtOnceNamingTheProgramAndItsPackage) {
    SetupTree tree;
    tree.place(tree.beside);
    PkexecSetup setup;
    setup.pkexec = tree.dir.path() / "usr/bin/pkexec";
    setup.programFolder = tree.programFolder;
    setup.installedSetup = tree.installed;
    // Were it started and waited for, the run would end only at this limit.
    setup.timeout = std::chrono::hours(1);
    for (const char* action : {"install", "uninstall"}) {
        const auto result = QCoro::waitFor(setup.run(action));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, std::string("Tavrick's helper can't be ") +
                                    (action == std::string("install") ? "installed" : "removed") + ": " +
                                    setup.pkexec.string() +
                                    ", which asks for an administrator's password, is missing. Install the package "
                                    "\"pkexec\" (sudo apt install pkexec).");
    }
}

TEST(PkexecSetup, HowPkexecAndTheSetupEndedBecomesTheSentenceShown) {
    struct Case {
        const char* name;
        const char* then;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {"installed", "exit 0", true, ""},
        {"the prompt dismissed", "echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
         false, "Authentication was dismissed: nothing was changed."},
        {"a wrong password",
         "printf 'Error executing command as another user: Not authorized\\n\\nThis incident has been reported.\\n' "
         ">&2; exit 127",
         false, "Not authorised: installing Tavrick's helper needs an administrator's password."},
        {"no agent to ask",
         "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127", false,
         "No authentication agent is running to ask for an administrator's password: nothing was changed."},
        {"no polkit",
         "echo 'Error getting authority: Error initializing authority: Could not connect: No such file or "
         "directory' >&2; exit 127",
         false, "polkit is not running, so no administrator's password can be asked for: nothing was changed."},
        {"refused without a word", "exit 127", false,
         "Not authorised: installing Tavrick's helper needs an administrator's password."},
        // The setup's own failures, past pkexec: its last line is its sentence.
        {"the setup's sentence",
         "echo 'Created symlink /etc/systemd/system/x.socket.' >&2; echo \"Tavrick's helper can't be installed: "
         "systemd is not running on this computer.\" >&2; exit 1",
         false, "Tavrick's helper can't be installed: systemd is not running on this computer."},
        {"the setup's 127",
         "echo 'sh: 1: exec: /usr/local/libexec/tavrick/tavrick-helper-setup: not found' >&2; exit 127", false,
         "sh: 1: exec: /usr/local/libexec/tavrick/tavrick-helper-setup: not found"},
        {"a setup that says nothing", "exit 3", false, "The helper's setup ended with status 3."},
        {"a setup that crashes", "kill -SEGV $$", false, "The helper's setup stopped before it ended."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePkexec pkexec(c.then);
        const auto result = QCoro::waitFor(pkexec.setup().run("install"));
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        // The setup beside the build, by its full path, and the one word.
        EXPECT_EQ(test::readFile(pkexec.arguments), pkexec.tree.beside.string() + "\ninstall\n");
    }
    // Removing says so in its own words.
    EXPECT_EQ(PkexecSetup::outcome("uninstall", 127, "").error,
              "Not authorised: removing Tavrick's helper needs an administrator's password.");
}

} // namespace
} // namespace tavrick
