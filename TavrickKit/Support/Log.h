#pragma once

#include <QLoggingCategory>

#include <string_view>

namespace tavrick {

// One category per component, under "app.oskerval.Tavrick".
Q_DECLARE_LOGGING_CATEGORY(logSampling)
Q_DECLARE_LOGGING_CATEGORY(logNetwork)
Q_DECLARE_LOGGING_CATEGORY(logGeo)
Q_DECLARE_LOGGING_CATEGORY(logHistory)
Q_DECLARE_LOGGING_CATEGORY(logRemote)
Q_DECLARE_LOGGING_CATEGORY(logHelper)
Q_DECLARE_LOGGING_CATEGORY(logPanels)
Q_DECLARE_LOGGING_CATEGORY(logApp)

// Sends Qt's log messages to the systemd journal, with the category in the
// TAVRICK_CATEGORY field, and to standard error when it is a terminal.
// `identifier` names the program in the journal (SYSLOG_IDENTIFIER). Debug
// lines are off (`quietDebugLines`).
void installLogHandler(const char* identifier);

// Turns the debug lines of every category of ours off: a program writes
// what it did at the info level and above, and per-event detail only when
// asked, by QT_LOGGING_RULES (for instance
// "app.oskerval.Tavrick.Remote.debug=true") or a QT_LOGGING_CONF file,
// which Qt reads after these rules.
void quietDebugLines();

// Says why an optional source (a chip, a driver file, a bus service) gives
// nothing: at debug level, once per category and source for the life of the
// program, so a reader called on every tick never repeats itself and
// "why is my fan missing" still has an answer in the journal.
void explainMissing(const QLoggingCategory& category, std::string_view source, std::string_view why);

} // namespace tavrick
