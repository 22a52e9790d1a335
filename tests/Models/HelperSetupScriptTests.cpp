// The helper's two setups, run for real against a machine tree of the
// test's own: the setup a build leaves beside its program, which copies the
// build into its installed places, and the installed setup, which checks
// what the helper needs and enables it. The copies run here are the build's
// own scripts with their root taken from TAVRICK_SETUP_TEST_ROOT; the ones
// a build installs or leaves beside its program take nothing from their
// caller.

#include "Models/HelperSetupProgram.h"

#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

const fs::path testScripts = TAVRICK_SETUP_TEST_SCRIPTS;
constexpr const char* socketUnit = "app.oskerval.Tavrick.Helper.socket";
constexpr const char* serviceUnit = "app.oskerval.Tavrick.Helper.service";
constexpr const char* policyFile = "app.oskerval.Tavrick.Helper.policy";

struct ScriptRun {
    int code = -1;
    std::string standardError;
    // The sentence a failed run ends on.
    std::string lastLine() const {
        std::istringstream lines(standardError);
        std::string line;
        std::string last;
        while (std::getline(lines, line))
            if (!line.empty()) last = line;
        return last;
    }
};

// A machine with a build of Tavrick on it: the build's files where the
// build setup names them, systemd (played by a fake `systemctl` that keeps
// what it was asked in systemctl.log) running or not, and nothing installed.
struct SetupMachine {
    test::TempDir dir;
    const fs::path& root = dir.path();
    // The paths the build setup names: built_app, built_helper, built_relay,
    // packaging, sources, app, libexec, units, actions.
    std::map<std::string, std::string> paths;

    explicit SetupMachine(bool systemdRuns = true, bool hasSystemctl = true) {
        const std::string script = test::readFile(testScripts / "tavrick-helper-setup-build");
        const std::regex assignment(R"(^(\w+)="\$root"'([^']*)'$)");
        std::istringstream lines(script);
        std::string line;
        std::smatch match;
        while (std::getline(lines, line))
            if (std::regex_match(line, match, assignment)) paths[match[1]] = match[2];
        if (systemdRuns) dir.mkdir("/run/systemd/system");
        if (hasSystemctl) {
            program("/usr/bin/systemctl", R"sh(#!/bin/sh
root=$(dirname "$(dirname "$(dirname "$0")")")
echo "$*" >>"$root/systemctl.log"
case "$1" in
enable)
    if [ -f "$root/enable-fails" ]; then
        echo "Failed to enable unit: Unit $3 is masked." >&2
        exit 1
    fi
    touch "$root/socket-enabled"
    if [ ! -f "$root/stays-inactive" ]; then touch "$root/socket-active"; fi
    ;;
disable)
    if [ -f "$root/disable-fails" ]; then
        echo "Failed to disable unit: Access denied" >&2
        exit 1
    fi
    rm -f "$root/socket-enabled" "$root/socket-active"
    ;;
is-enabled) [ -f "$root/socket-enabled" ] ;;
is-active) [ -f "$root/socket-active" ] ;;
esac
)sh");
        }
        // Not root, the setups' `install` cannot give the files to root: one
        // that leaves their owner alone stands in for it.
        if (::geteuid() != 0) {
            program("/bin/install", R"sh(#!/bin/sh
skip=""
for argument do
    shift
    if [ -n "$skip" ]; then skip=""; continue; fi
    case "$argument" in -o | -g) skip=1; continue ;; esac
    set -- "$@" "$argument"
done
exec /usr/bin/install "$@"
)sh");
        }
        // The build's programs, units and policy.
        dir.write(path("built_app"), "Tavrick, build 1");
        dir.write(path("built_helper"), "TavrickHelper, build 1");
        dir.write(path("built_relay"), "tavrick-power-relay, build 1");
        fs::create_directories(at(path("packaging")));
        fs::copy_file(testScripts / "tavrick-helper-setup", at(path("packaging")) / HelperSetupProgram::fileName);
        fs::copy_file(fs::path(path("packaging")) / serviceUnit, at(path("packaging")) / serviceUnit);
        fs::copy_file(fs::path(path("packaging")) / policyFile, at(path("packaging")) / policyFile);
        fs::create_directories(at(path("sources")));
        fs::copy_file(fs::path(path("sources")) / socketUnit, at(path("sources")) / socketUnit);
        fs::copy_file(testScripts / "tavrick-helper-setup-build", at(path("packaging")) / "setup-beside-the-build");
    }

    std::string path(const std::string& name) const {
        const auto found = paths.find(name);
        return found == paths.end() ? std::string("/missing/" + name) : found->second;
    }
    // Where a path of the machine is in the tree.
    fs::path at(const std::string& machinePath) const { return root / fs::path(machinePath).relative_path(); }
    void program(const std::string& machinePath, const std::string& text) const {
        dir.write(machinePath, text);
        fs::permissions(at(machinePath), fs::perms(0755));
    }

    // The installed files and what each came from.
    std::vector<std::pair<std::string, std::string>> installedFiles() const {
        const std::string libexec = path("libexec");
        return {{path("app"), path("built_app")},
                {libexec + "/TavrickHelper", path("built_helper")},
                {libexec + "/tavrick-power-relay", path("built_relay")},
                {libexec + "/tavrick-helper-setup", path("packaging") + "/tavrick-helper-setup"},
                {path("units") + "/" + socketUnit, path("sources") + "/" + socketUnit},
                {path("units") + "/" + serviceUnit, path("packaging") + "/" + serviceUnit},
                {path("actions") + "/" + policyFile, path("packaging") + "/" + policyFile}};
    }

    ScriptRun run(const fs::path& script, const std::string& word) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TAVRICK_SETUP_TEST_ROOT", QString::fromStdString(root.string()));
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(script.string()), {QString::fromStdString(word)});
        process.waitForFinished(-1);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardError().toStdString()};
    }
    // The setup a build leaves beside its program.
    ScriptRun buildSetup(const std::string& word) const {
        return run(at(path("packaging")) / "setup-beside-the-build", word);
    }
    // The setup installed with the helper.
    ScriptRun installedSetup(const std::string& word) const {
        return run(at(path("libexec")) / HelperSetupProgram::fileName, word);
    }
    std::string systemctlLog() const { return test::readFile(root / "systemctl.log"); }
};

std::string enableLog() {
    return std::string("daemon-reload\nenable --now ") + socketUnit + "\nis-enabled --quiet " + socketUnit +
           "\nis-active --quiet " + socketUnit + "\n";
}

TEST(HelperSetupScripts, TheScriptsReadTheirPlacesFromTheBuild) {
    SetupMachine machine;
    for (const char* name :
         {"built_app", "built_helper", "built_relay", "packaging", "sources", "app", "libexec", "units", "actions"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(machine.paths.count(name));
        EXPECT_TRUE(fs::path(machine.paths[name]).is_absolute());
    }
}

TEST(HelperSetupScripts, ABuildInstallsItselfAndRemovingTakesBackExactlyWhatItPut) {
    SetupMachine machine;
    // polkit's folder is there with another program's actions.
    machine.dir.write(machine.path("actions") + "/org.example.other.policy", "<policyconfig/>");

    ScriptRun run = machine.buildSetup("install");
    ASSERT_EQ(run.code, 0) << run.standardError;
    for (const auto& [installed, from] : machine.installedFiles()) {
        SCOPED_TRACE(installed);
        ASSERT_TRUE(fs::exists(machine.at(installed)));
        EXPECT_EQ(test::readFile(machine.at(installed)), test::readFile(machine.at(from)));
        struct stat status {};
        ASSERT_EQ(::stat(machine.at(installed).c_str(), &status), 0);
        const bool program =
            installed.find("/systemd/") == std::string::npos && installed.find(".policy") == std::string::npos;
        EXPECT_EQ(status.st_mode & 07777, program ? 0755u : 0644u);
        if (::geteuid() == 0) {
            EXPECT_EQ(status.st_uid, 0u);
        }
    }
    EXPECT_EQ(machine.systemctlLog(), enableLog());

    // A rebuild installs again over the copy.
    machine.dir.write(machine.path("built_app"), "Tavrick, build 2");
    run = machine.buildSetup("install");
    ASSERT_EQ(run.code, 0) << run.standardError;
    EXPECT_EQ(test::readFile(machine.at(machine.path("app"))), "Tavrick, build 2");

    fs::remove(machine.root / "systemctl.log");
    run = machine.buildSetup("uninstall");
    ASSERT_EQ(run.code, 0) << run.standardError;
    EXPECT_EQ(machine.systemctlLog(),
              std::string("disable --now ") + socketUnit + "\nstop " + serviceUnit + "\ndaemon-reload\n");
    for (const auto& [installed, from] : machine.installedFiles())
        EXPECT_FALSE(fs::exists(machine.at(installed))) << installed;
    EXPECT_FALSE(fs::exists(machine.at(machine.path("libexec"))));
    // The folders the install made went with it, even those the second
    // install found already there; polkit's, and what it held, stay.
    EXPECT_FALSE(fs::exists(machine.at(machine.path("units"))));
    EXPECT_FALSE(fs::exists(machine.at(fs::path(machine.path("app")).parent_path().string())));
    EXPECT_TRUE(fs::exists(machine.at(machine.path("actions") + "/org.example.other.policy")));

    // Nothing is left to remove.
    run = machine.buildSetup("uninstall");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.lastLine(),
              "Tavrick's helper is not installed (" + machine.path("libexec") + "/tavrick-helper-setup is missing).");
}

// A file that was there before a build's install (a package's polkit
// actions share their folder with every prefix) is its owner's: removing
// the helper leaves it, whatever the mark says. A mark written before marks
// listed their files still takes back every file a build copies.
TEST(HelperSetupScripts, RemovingTakesBackOnlyTheFilesABuildsInstallMade) {
    const auto policy = [](const SetupMachine& machine) { return machine.path("actions") + "/" + policyFile; };
    const auto mark = [](const SetupMachine& machine) { return machine.path("libexec") + "/copied-from-build"; };
    struct Case {
        const char* name;
        // Done to the machine before the first install, and after it.
        std::function<void(SetupMachine&)> before;
        std::function<void(SetupMachine&)> after;
        bool policyStays;
    };
    const Case cases[] = {
        {"the package's polkit actions were there",
         [&](SetupMachine& machine) { machine.dir.write(policy(machine), "the package's actions"); }, nullptr, true},
        {"installed twice over them",
         [&](SetupMachine& machine) { machine.dir.write(policy(machine), "the package's actions"); },
         [](SetupMachine& machine) { ASSERT_EQ(machine.buildSetup("install").code, 0); }, true},
        {"a mark that names a file no build copies",
         [&](SetupMachine& machine) { machine.dir.write(policy(machine), "the package's actions"); },
         [&](SetupMachine& machine) {
             std::ofstream(machine.at(mark(machine)), std::ios::app) << "file /etc/passwd\nfile " << policy(machine)
                                                                      << "\n";
             machine.dir.write("/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
         },
         false},
        {"a mark older than the lists", nullptr,
         [&](SetupMachine& machine) { machine.dir.write(mark(machine), "from " + machine.path("built_app") + "\n"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupMachine machine;
        if (c.before) c.before(machine);
        ASSERT_EQ(machine.buildSetup("install").code, 0);
        if (c.after) c.after(machine);
        const ScriptRun run = machine.buildSetup("uninstall");
        ASSERT_EQ(run.code, 0) << run.standardError;
        for (const auto& [installed, from] : machine.installedFiles()) {
            if (installed == policy(machine)) continue;
            EXPECT_FALSE(fs::exists(machine.at(installed))) << installed;
        }
        EXPECT_EQ(fs::exists(machine.at(policy(machine))), c.policyStays);
        EXPECT_FALSE(fs::exists(machine.at(mark(machine))));
        if (fs::exists(machine.at("/etc/passwd"))) {
            EXPECT_EQ(test::readFile(machine.at("/etc/passwd")), "root:x:0:0::/root:/bin/sh\n");
        }
    }
}

// systemd refusing to let the socket go stops the removal before any file
// goes, and says so.
TEST(HelperSetupScripts, ASocketSystemdKeepsIsSaidAndItsFilesStay) {
    SetupMachine machine;
    ASSERT_EQ(machine.buildSetup("install").code, 0);
    machine.dir.write("disable-fails", "");
    const ScriptRun run = machine.buildSetup("uninstall");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.lastLine(), std::string("Tavrick's helper can't be removed: systemd did not disable its socket: see "
                                          "\"systemctl status ") +
                                  socketUnit + "\".");
    for (const auto& [installed, from] : machine.installedFiles())
        EXPECT_TRUE(fs::exists(machine.at(installed))) << installed;
}

TEST(HelperSetupScripts, WhatTheMachineLacksIsSaidBeforeAnythingIsCopied) {
    struct Case {
        const char* name;
        bool systemdRuns;
        bool hasSystemctl;
        bool relayBuilt;
        std::string sentence;
    };
    SetupMachine paths;
    const Case cases[] = {
        {"no systemctl", true, false, true,
         "Tavrick's helper can't be installed: systemctl is missing. The helper is started by systemd."},
        {"systemd not running", false, true, true,
         "Tavrick's helper can't be installed: systemd is not running on this computer, and the helper is started "
         "by systemd."},
        {"a build without its relay", true, true, false,
         "This build has no " + paths.path("built_relay") +
             ": build Tavrick, TavrickHelper and tavrick-power-relay first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupMachine machine(c.systemdRuns, c.hasSystemctl);
        if (!c.relayBuilt) fs::remove(machine.at(machine.path("built_relay")));
        const ScriptRun run = machine.buildSetup("install");
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.lastLine(), c.sentence);
        EXPECT_FALSE(fs::exists(machine.at(machine.path("app"))));
        EXPECT_FALSE(fs::exists(machine.at(machine.path("libexec"))));
        EXPECT_EQ(machine.systemctlLog(), "");
    }
}

TEST(HelperSetupScripts, TheInstalledSetupEnablesTheHelperOnlyWithEveryPieceInPlace) {
    SetupMachine paths;
    const std::string helper = paths.path("libexec") + "/TavrickHelper";
    struct Case {
        const char* name;
        std::string removed;
        // A file of the machine tree that makes the fake systemd misbehave.
        const char* systemdFault;
        std::string sentence;
        bool enableAsked;
    };
    const Case cases[] = {
        {"the helper program", helper, nullptr,
         "Tavrick's helper can't be installed: " + helper + ", which its unit starts, is missing.", false},
        {"the service unit", paths.path("units") + "/" + serviceUnit, nullptr,
         "Tavrick's helper can't be installed: its unit " + paths.path("units") + "/" + serviceUnit + " is missing.",
         false},
        {"the socket unit", paths.path("units") + "/" + socketUnit, nullptr,
         "Tavrick's helper can't be installed: its unit " + paths.path("units") + "/" + socketUnit + " is missing.",
         false},
        {"the polkit actions", paths.path("actions") + "/" + policyFile, nullptr,
         "Tavrick's helper can't be installed: its polkit actions " + paths.path("actions") + "/" + policyFile +
             " are missing.",
         false},
        {"the application", paths.path("app"), nullptr,
         "Tavrick's helper can't be installed: " + paths.path("app") + ", the one Tavrick it serves, is missing.",
         false},
        {"systemd refuses the socket", "", "enable-fails",
         std::string("Failed to enable unit: Unit ") + socketUnit + " is masked.", true},
        {"the socket does not start", "", "stays-inactive",
         std::string("Tavrick's helper was installed, but systemd did not start its socket: see \"systemctl status ") +
             socketUnit + "\".",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupMachine machine;
        ASSERT_EQ(machine.buildSetup("install").code, 0);
        fs::remove(machine.root / "systemctl.log");
        fs::remove(machine.root / "socket-enabled");
        fs::remove(machine.root / "socket-active");
        if (!c.removed.empty()) fs::remove(machine.at(c.removed));
        if (c.systemdFault) machine.dir.write(c.systemdFault, "");
        const ScriptRun run = machine.installedSetup("install");
        EXPECT_NE(run.code, 0);
        EXPECT_EQ(run.lastLine(), c.sentence);
        EXPECT_EQ(machine.systemctlLog().find("enable --now") != std::string::npos, c.enableAsked)
            << machine.systemctlLog();
    }
}

TEST(HelperSetupScripts, RemovingAHelperThatCameWithAPackageOnlyDisablesIt) {
    SetupMachine machine;
    ASSERT_EQ(machine.buildSetup("install").code, 0);
    // The same files, put there by a package: no mark of a build's copy.
    fs::remove(machine.at(machine.path("libexec") + "/copied-from-build"));
    fs::remove(machine.root / "systemctl.log");
    const ScriptRun run = machine.installedSetup("uninstall");
    ASSERT_EQ(run.code, 0) << run.standardError;
    EXPECT_EQ(machine.systemctlLog(), std::string("disable --now ") + socketUnit + "\nstop " + serviceUnit + "\n");
    for (const auto& [installed, from] : machine.installedFiles())
        EXPECT_TRUE(fs::exists(machine.at(installed))) << installed;
}

TEST(HelperSetupScripts, OnlyInstallAndUninstallAreUnderstood) {
    SetupMachine machine;
    for (const char* word : {"", "enable", "install now"}) {
        SCOPED_TRACE(word);
        const ScriptRun beside = machine.buildSetup(word);
        EXPECT_EQ(beside.code, 2);
        EXPECT_EQ(beside.lastLine(), "usage: tavrick-helper-setup install|uninstall");
    }
    EXPECT_FALSE(fs::exists(machine.at(machine.path("app"))));
    EXPECT_EQ(machine.systemctlLog(), "");
}

} // namespace
} // namespace tavrick
