#include "Models/HelperSetupProgram.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    // Run as root, it takes no path from whoever runs it.
    EXPECT_NE(script.find("\nroot=''\n"), std::string::npos) << script;
    EXPECT_EQ(script.find("TAVRICK_SETUP_TEST_ROOT"), std::string::npos) << script;
    EXPECT_EQ(script.find("$<"), std::string::npos) << "every generator expression is expanded";
    EXPECT_EQ(script.find('@'), std::string::npos) << "every variable is replaced";
}

} // namespace
} // namespace tavrick
