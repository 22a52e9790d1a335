/*
 * Finds the help page on disk and hands it to the desktop to open, logging a warning when either
 * step fails.
 */
#include "Entry/HelpPage.h"

#include "Support/Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <system_error>

#ifndef TAVRICK_INSTALLED_HELP
// A build that installs the page elsewhere defines this macro itself.
#define TAVRICK_INSTALLED_HELP "/usr/share/doc/tavrick/tavrick-help.html"
#endif

namespace tavrick {

std::optional<std::filesystem::path> HelpPage::find(const std::filesystem::path& programFolder,
                                                    const std::filesystem::path& installed) {
    // With an error code the file checks do not throw: a path that cannot be examined counts as
    // not there.
    std::error_code error;
    // The build's own page first: an older installed one would tell of
    // another build.
    const std::filesystem::path beside = programFolder / fileName;
    // An empty folder is ruled out because the joined path would then be the bare file name,
    // looked up in the working directory.
    if (!programFolder.empty() && std::filesystem::is_regular_file(beside, error)) return beside;
    if (std::filesystem::is_regular_file(installed, error)) return installed;
    return std::nullopt;
}

std::filesystem::path HelpPage::installed() {
    return TAVRICK_INSTALLED_HELP;
}

bool HelpPage::open() {
    // The program's folder is known only once the application object exists.
    return open(QCoreApplication::applicationDirPath().toStdString(), installed());
}

bool HelpPage::open(const std::filesystem::path& programFolder, const std::filesystem::path& installed) {
    const auto page = find(programFolder, installed);
    if (!page) {
        qCWarning(logApp, "No help to open: %s is not installed", installed.c_str());
        return false;
    }
    // Made from a local path, the URL keeps characters such as "#" as part of the file name.
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page->string())));
    if (!opened) qCWarning(logApp, "Nothing opened the help page %s", page->c_str());
    return opened;
}

} // namespace tavrick
