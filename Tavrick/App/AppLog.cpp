/*
 * Defines the two log categories under the names that logging rules match.
 */
#include "App/AppLog.h"

namespace tavrick {

Q_LOGGING_CATEGORY(logMonitor, "app.oskerval.Tavrick.Monitor")
Q_LOGGING_CATEGORY(logSettings, "app.oskerval.Tavrick.Settings")

} // namespace tavrick
