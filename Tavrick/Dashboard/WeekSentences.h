#pragma once

#include "History/WeekSummary.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavrick {

// The sentences that tell a week of history, on the This Week page and in the
// weekly summary notification.
namespace WeekSentences {
QStringList sleep(const WeekSummary& summary);
QStringList heat(const WeekSummary& summary, bool fahrenheit);
QString slowed(const WeekSummary& summary);
QStringList network(const WeekSummary& summary);
QString outage(const WeekSummary& summary);
// Nothing when the week knows neither the battery's health nor the startup disk's space.
std::optional<QStringList> batteryAndDisk(const WeekSummary& summary);
// "Browser 3 times, Mail once" as the locale's narrow "and" list; empty for none.
QString appsOpened(const WeekSummary& summary);
// The notification's candidate sentences, in order (it keeps three).
QStringList weeklySummaryBody(const WeekSummary& summary);
} // namespace WeekSentences

} // namespace tavrick
