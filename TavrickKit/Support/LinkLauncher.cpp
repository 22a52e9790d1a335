/*
 * Hands a link to xdg-open as a detached process, with the environment that Buses gives for
 * launches.
 */
#include "Support/LinkLauncher.h"

#include "Support/Buses.h"
#include "Support/Log.h"

#include <QProcess>

namespace tavrick {

QStringList LinkLauncher::schemes() {
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("mailto"),
            QStringLiteral("tavrick")};
}

bool LinkLauncher::open(const QUrl& link) {
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({link.toString(QUrl::FullyEncoded)});
    opener.setProcessEnvironment(Buses::launchEnvironment());
    // True means only that xdg-open was started, not that it found a program for the link.
    const bool started = opener.startDetached();
    if (!started) qCWarning(logApp, "No opener for %s", qPrintable(link.toDisplayString()));
    return started;
}

} // namespace tavrick
