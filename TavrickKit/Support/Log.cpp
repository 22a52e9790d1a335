/*
 * Passes each Qt message to the systemd journal, and to standard error too when installLogHandler
 * chose that. The program's name and that choice are plain globals which the handler reads without
 * a lock, so they are set before the handler is installed. Apart from the handler, explainMissing
 * keeps a set of what it has explained, shared by all threads.
 */
#include "Support/Log.h"

#include <QByteArray>
#include <QString>

#include <systemd/sd-journal.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>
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

// Syslog levels, where a smaller number is more severe: a warning goes out as 4, a critical
// message as 3.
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
    // The text is an argument and not part of a format, so a percent sign in a message is kept as
    // it is.
    sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%d", priorityOf(type), "TAVRICK_CATEGORY=%s",
                    category, "SYSLOG_IDENTIFIER=%s", programIdentifier, nullptr);
    if (toTerminal) std::fprintf(stderr, "[%s] %s\n", category, text.constData());
}

} // namespace

void installLogHandler(const char* identifier) {
    // Only the pointer is kept, so the string must last as long as messages are logged.
    programIdentifier = identifier;
    // Also where Qt's own lines would go there (QT_FORCE_STDERR_LOGGING=1):
    // a program started by another reads them.
    toTerminal = ::isatty(STDERR_FILENO) == 1 || qEnvironmentVariableIntValue("QT_FORCE_STDERR_LOGGING") != 0;
    quietDebugLines();
    qInstallMessageHandler(handle);
}

void quietDebugLines() { QLoggingCategory::setFilterRules(QStringLiteral("app.oskerval.*.debug=false")); }

void explainMissing(const QLoggingCategory& category, std::string_view source, std::string_view why) {
    // Comes before the source is noted, so one met while debug is off can still be explained once
    // it is on.
    if (!category.isDebugEnabled()) return;
    // The sources already explained, for the whole program: a reader is
    // often made anew or called from several threads.
    static std::mutex lock;
    static std::set<std::pair<std::string, std::string>> explained;
    {
        std::lock_guard guard(lock);
        if (!explained.emplace(category.categoryName(), std::string(source)).second) return;
    }
    qCDebug(category, "%.*s: %.*s", static_cast<int>(source.size()), source.data(), static_cast<int>(why.size()),
            why.data());
}

} // namespace tavrick
