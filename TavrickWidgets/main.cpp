#include "Desktop/WidgetHost.h"
#include "History/TimeZoneWatcher.h"
#include "Support/Buses.h"
#include "Support/FileSystemRoot.h"
#include "Support/LinkLauncher.h"
#include "Support/Log.h"
#include "Support/QuitSignals.h"
#include "Support/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QScopeGuard>

#include <cstdio>
#include <string>
#include <vector>

// The desktop widgets of Tavrick. Started from its menu entry it shows the
// gallery; at login (the autostart entry) it shows the placed widgets only.
namespace {

int run(int argc, char** argv) {
    tavrick::Buses::hideSilentSessionBus();
    QApplication app(argc, argv);
    tavrick::quietDebugLines();
    QApplication::setApplicationName(QStringLiteral("TavrickWidgets"));
    QApplication::setDesktopFileName(QStringLiteral("app.oskerval.TavrickWidgets"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption gallery(QStringLiteral("gallery"), QStringLiteral("Show the gallery of widgets."));
    const QCommandLineOption autostart(QStringLiteral("autostart"),
                                       QStringLiteral("Show the placed widgets only (at login)."));
    parser.addOption(gallery);
    parser.addOption(autostart);
    parser.process(app);

    // One copy per user: a second start asks the first to show the gallery
    // (at login, it asks nothing). Claimed before anything starts.
    tavrick::SingleInstance instance("app.oskerval.TavrickWidgets", tavrick::SingleInstance::defaultFolder());
    switch (instance.claim()) {
    case tavrick::SingleInstance::Role::first:
        break;
    case tavrick::SingleInstance::Role::second:
        if (parser.isSet(autostart) || instance.handOver({"--gallery"})) return 0;
        std::fprintf(stderr, "Tavrick's desktop widgets are running but did not answer.\n");
        return 1;
    case tavrick::SingleInstance::Role::failed:
        qCWarning(tavrick::logApp, "Cannot tell whether the desktop widgets already run: starting anyway");
        break;
    }

    const auto files = tavrick::widgets::WidgetFiles::standard(QCoreApplication::applicationFilePath());
    if (!files) return 1;
    // A quit asked for before the loop runs is read once it does.
    tavrick::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &tavrick::QuitSignals::received, &app, [] { QApplication::quit(); });
    // The buses open on threads of their own: nothing below waits for one.
    tavrick::Buses buses;
    // A link opened while the session bus is hidden from Qt's parts ("Open
    // Tavrick") starts its program with the bus's own address.
    tavrick::LinkLauncher links;
    const bool takesLinks = !tavrick::Buses::hiddenSessionBusAddress().isEmpty();
    if (takesLinks)
        for (const QString& scheme : tavrick::LinkLauncher::schemes())
            QDesktopServices::setUrlHandler(scheme, &links, "open");
    const auto linksGivenBack = qScopeGuard([takesLinks] {
        if (takesLinks)
            for (const QString& scheme : tavrick::LinkLauncher::schemes()) QDesktopServices::unsetUrlHandler(scheme);
    });
    // The widgets tell the time of the snapshot in the system's zone, and
    // follow it as the application does: taken before the first widget
    // draws. Made before the host, gone after it. The system bus's news of a
    // change is heard once that bus answers; /etc tells meanwhile.
    tavrick::TimeZoneWatcher zones(tavrick::FileSystemRoot::fromEnvironment(), QDBusConnection(QString()),
                                   tavrick::TimeZoneWatcher::pinnedByEnvironment());
    zones.start();
    tavrick::Buses::whenAnswered(tavrick::Buses::Kind::system, &zones,
                                 [&zones](const QDBusConnection& bus) { zones.attach(bus); });
    tavrick::widgets::WidgetHost host(*files);
    QObject::connect(&host, &tavrick::widgets::WidgetHost::idle, &app, &QApplication::quit);
    host.follow(zones);
    // The desktop's light or dark preference, as the application follows
    // it; the platform's palette tells meanwhile.
    tavrick::Buses::whenAnswered(tavrick::Buses::Kind::session, &host,
                                 [&host](const QDBusConnection& bus) { host.followDesktop(bus); });

    QObject::connect(&instance, &tavrick::SingleInstance::received, &host,
                     [&host](const std::vector<std::string>&) { host.showGallery(); });

    host.start();
    if (parser.isSet(gallery) || (host.shownWidgets() == 0 && !parser.isSet(autostart))) host.showGallery();
    if (host.shownWidgets() == 0 && !parser.isSet(gallery) && parser.isSet(autostart)) return 0;
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that no thread takes the quit signals.
    tavrick::QuitSignals::block();
    // A bus still being opened must not hold the end of a run.
    return tavrick::Buses::endProgram(run(argc, argv));
}
