#include "Models/HelperSetupProgram.h"

#include <QCoreApplication>
#include <QString>

#include <unistd.h>

namespace tavrick {

namespace {

bool isProgram(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

HelperSetupProgram HelperSetupProgram::find(const std::filesystem::path& programFolder,
                                            const std::filesystem::path& installed) {
    const std::filesystem::path beside = programFolder / fileName;
    if (isProgram(beside)) return {beside, {}};
    if (isProgram(installed)) return {installed, {}};
    //: Why "Install…" failed, in Settings ▸ General's helper row: the program that installs the helper is in neither
    //: place. %1 is where an installed Tavrick has it, %2 where a Tavrick built from source has it.
    const QString error = QCoreApplication::translate(
        "HelperClient", "Tavrick's helper can't be installed: its setup program is missing from %1 and from %2.");
    return {
        std::nullopt,
        error.arg(QString::fromStdString(installed.string()), QString::fromStdString(beside.string())).toStdString()};
}

} // namespace tavrick
