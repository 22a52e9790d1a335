#pragma once

#include "Support/Date.h"

#include <QString>
#include <QStringList>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace tavrick {

// Dates as the user reads them: the current locale's best pattern for a
// skeleton of fields, in the default time zone (the user's, unless set).
//
// Skeletons used across the interface:
//   "jmmss"       14:03:27          hour, minute, second
//   "jmm"         14:03             hour and minute
//   "EEEMMMd"     Tue, Oct 13       weekday, month and day
//   "EEEMMMdjmm"  Tue, Oct 13, 14:03
//   "EEEd"        13 Tue            weekday and day of the month
//   "MMMd"        Oct 13            month and day
//   "MMMdjmm"     Oct 13, 14:03
// Hours follow the locale (an abbreviated day period where it uses one).
QString formatDate(Date date, const char* skeleton);
// The same in a given zone (the default one for none).
QString formatDate(Date date, const char* skeleton, const icu::TimeZone* zone);

// The locale's interval format of a skeleton ("Tue, Oct 13, 14 – Thu, Oct
// 15, 14" for "EEEMMMdj"); a start after the end is swapped.
QString formatDateInterval(Date start, Date end, const char* skeleton);

// The time alone in the locale's short style ("14:03", "2:03 PM").
QString formatShortTime(Date date);

// Items joined by the locale's "and" list at its narrow width.
QString formatAndList(const QStringList& items);
// The same at the locale's standard width ("Xcode and Safari").
QString formatStandardAndList(const QStringList& items);

} // namespace tavrick
