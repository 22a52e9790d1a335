#pragma once

#include "Models/HelperSetupProgram.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <filesystem>
#include <string>

namespace tavrick {

// Runs the helper's setup program as root through pkexec, which asks for
// an administrator's password, and turns how it ended into the sentence the
// settings show: pkexec's own refusals in words of ours, the setup's failure
// in its own last line.
struct PkexecSetup {
    // By its full path: a PATH of the user's (or of whatever set it) never
    // chooses the program that asks for root's password.
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    // Where the setup program is looked for (HelperSetupProgram::find).
    std::filesystem::path programFolder;
    std::filesystem::path installedSetup;
    // The person at the password prompt takes their time.
    std::chrono::milliseconds timeout = std::chrono::minutes(5);

    // `action` is "install" or "uninstall".
    QCoro::Task<HelperSetupProgram::Result> run(std::string action) const;

    // What an ended run means: its exit code and what it wrote to standard
    // error.
    static HelperSetupProgram::Result outcome(const std::string& action, int exitCode,
                                              const std::string& standardError);
    // The sentence of a machine without pkexec at `pkexec`.
    static std::string missingText(const std::string& action, const std::filesystem::path& pkexec);
};

} // namespace tavrick
