#include "Log.h"

#include <QByteArray>
#include <QString>

#include <systemd/sd-journal.h>

#include <cstdio>
#include <unistd.h>

namespace tavrick {

Q_LOGGING_CATEGORY(logSampling, "app.oskerval.Tavrick.Sampling")
Q_LOGGING_CATEGORY(logNetwork, "app.oskerval.Tavrick.Network")
Q_LOGGING_CATEGORY(logGeo, "app.oskerval.Tavrick.Geo")
Q_LOGGING_CATEGORY(logHistory, "app.oskerval.Tavrick.History")
Q_LOGGING_CATEGORY(logRemote, "app.oskerval.Tavrick.Remote")
Q_LOGGING_CATEGORY(logHelper, "app.oskerval.Tavrick.Helper")
Q_LOGGING_CATEGORY(logPanels, "app.oskerval.Tavrick.Panels")
Q_LOGGING_CATEGORY(logApp, "app.oskerval.Tavrick.App")

namespace {

const char* programIdentifier = "tavrick";
bool toTerminal = false;

int priorityOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 2;
    }
    return 6;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray text = message.toUtf8();
    const char* category = context.category ? context.category : "default";
    sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%d", priorityOf(type), "TAVRICK_CATEGORY=%s",
                    category, "SYSLOG_IDENTIFIER=%s", programIdentifier, nullptr);
    if (toTerminal) std::fprintf(stderr, "[%s] %s\n", category, text.constData());
}

} // namespace

void installLogHandler(const char* identifier) {
    programIdentifier = identifier;
    toTerminal = ::isatty(STDERR_FILENO) == 1;
    qInstallMessageHandler(handle);
}

} // namespace tavrick
