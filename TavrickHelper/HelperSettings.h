#pragma once

#include "Support/FileSystemRoot.h"

#include <filesystem>
#include <string>

namespace tavrick {

// Where the helper finds the machine, its client and its own files, and how
// often it looks after itself. The installed helper uses `installed()`
// unchanged; only the helper built for the tests lets its environment point
// them at fixtures (see main.cpp).
struct HelperSettings {
    // The machine's /proc, /sys and /dev.
    FileSystemRoot root;
    // The one program the helper serves: the installed application, which
    // must be owned by the helper's own user (root) and writable by no one
    // else.
    std::string clientExecutable;
    // The fans-taken record lives here (the service's state directory).
    std::filesystem::path stateFolder;
    // The power relay leaves the energy counters here for the helper (the
    // service's runtime directory, root's alone).
    std::filesystem::path runFolder;
    // The bus where polkit and logind answer; the system bus when empty.
    std::string systemBus;
    // The power relay program.
    std::string relayExecutable;
    // Whether the relay is told the root and file above (only when they are
    // not the installed ones).
    bool relayTakesPaths = false;
    // Seconds between housekeeping checks, and without a connection before
    // the helper counts as idle.
    double housekeepingSeconds = 30;
    double idleSeconds = 60;
    // Seconds a connection stays open before polkit allowed it anything.
    double allowedWithinSeconds = 30;
    // Seconds the power relay runs on once no client asks for it.
    double relayGraceSeconds = 30;

    std::filesystem::path fansTakenFile() const { return stateFolder / "fans-taken"; }
    std::filesystem::path relayFile() const { return runFolder / "energy"; }

    static HelperSettings installed();
};

} // namespace tavrick
