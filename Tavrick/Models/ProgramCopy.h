#pragma once

#include "App/Services/HelperService.h"

#include <filesystem>
#include <string>

namespace tavrick {

// Whether the running Tavrick is the installed copy the helper serves. The
// helper admits only a process whose executable is that very file, named by
// that path; a build of the same program elsewhere, or the installed copy
// replaced on disk since the process started, is turned away. Which of these
// this program is decides what the settings offer: installing this build in
// the copy's place, or starting the copy.
struct ProgramCopy {
    // The running program as the kernel names it (the text of
    // /proc/self/exe, which ends in " (deleted)" once its file was replaced
    // or removed) and a path that opens the running file itself.
    std::string runningName;
    std::filesystem::path runningFile;
    // Where the helper's one client is installed.
    std::filesystem::path installed;

    // This very process.
    static ProgramCopy thisProcess(std::filesystem::path installed);

    // Compares the running program with the installed copy, by path and
    // file, and by content when the paths differ (a build that was just
    // installed is the same program as its copy). Reads both files whole
    // then: never on the interface thread.
    HelperService::InstalledCopy compare() const;

    // Both files as they are now (name, device, inode, size, times):
    // while it stays the same, so does the answer of `compare`.
    std::string stamp() const;
};

} // namespace tavrick
