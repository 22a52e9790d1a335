#pragma once

#include <QLoggingCategory>

namespace tavrick {

// The application's own log categories, beside TavrickKit's.
Q_DECLARE_LOGGING_CATEGORY(logMonitor)
Q_DECLARE_LOGGING_CATEGORY(logSettings)

} // namespace tavrick
