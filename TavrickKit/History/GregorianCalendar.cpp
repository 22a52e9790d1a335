/*
 * Turns instants into local wall-clock days and back through one ICU calendar tied to one time
 * zone. Both public day queries first split an instant into its local year, month and day, then
 * build a new instant from that day and an hour. Days of 23 or 25 hours thus come out right, as no
 * fixed 86400 seconds are added. The time queries are const, yet they overwrite the calendar's
 * current time, so each sets what it needs before reading.
 */
#include "History/GregorianCalendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>

namespace tavrick {

namespace {

// ICU names a zone it does not know this way (and then works in UTC).
constexpr std::string_view unknownZone = "Etc/Unknown";

std::unique_ptr<icu::Calendar> makeCalendar(icu::TimeZone* zone) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    }
    // Always the Gregorian rules, also before their historical adoption.
    status = U_ZERO_ERROR;
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    // Out-of-range fields roll over instead of failing: hour 24 means midnight of the next day.
    // The option for skipped times takes effect only in a lenient calendar.
    calendar->setLenient(true);
    // Where clocks jump from 00:00 to 01:00, midnight does not exist and the day starts at 01:00.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // Where clocks go back from 01:00 to 00:00, midnight comes twice; the earlier one is the day's
    // start.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

// The caller owns the zone returned: the constructor passes it on to the calendar, isKnownTimeZone
// frees it itself.
icu::TimeZone* zoneNamed(std::string_view name) {
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size()))));
    return zone;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

double toUDate(Date date) {
    return date.unixSeconds() * 1000.0;
}
Date fromUDate(double milliseconds) {
    return Date::fromUnix(milliseconds / 1000.0);
}

} // namespace

GregorianCalendar::GregorianCalendar() : calendar_(makeCalendar(icu::TimeZone::createDefault())) {}

GregorianCalendar::GregorianCalendar(std::string_view timeZone) : calendar_(makeCalendar(zoneNamed(timeZone))) {}

GregorianCalendar::~GregorianCalendar() = default;

GregorianCalendar::GregorianCalendar(const GregorianCalendar& other) : calendar_(other.calendar_->clone()) {}

GregorianCalendar& GregorianCalendar::operator=(const GregorianCalendar& other) {
    if (this != &other) calendar_.reset(other.calendar_->clone());
    return *this;
}

// A moved-from value holds no calendar, so it may only be assigned to or destroyed.
GregorianCalendar::GregorianCalendar(GregorianCalendar&&) noexcept = default;
GregorianCalendar& GregorianCalendar::operator=(GregorianCalendar&&) noexcept = default;

// ICU hands back a zone even for an unknown name, so the identifier of the result decides. Asking
// for "Etc/Unknown" itself gives false.
bool GregorianCalendar::isKnownTimeZone(std::string_view timeZone) {
    std::unique_ptr<icu::TimeZone> zone(zoneNamed(timeZone));
    if (!zone) return false;
    icu::UnicodeString id;
    zone->getID(id);
    return utf8(id) != unknownZone;
}

std::string GregorianCalendar::currentTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    return utf8(id);
}

std::string GregorianCalendar::timeZone() const {
    icu::UnicodeString id;
    calendar_->getTimeZone().getID(id);
    return utf8(id);
}

GregorianCalendar::LocalDay GregorianCalendar::localDay(Date date) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(date), status);
    LocalDay day{};
    day.year = calendar_->get(UCAL_EXTENDED_YEAR, status);
    day.month = calendar_->get(UCAL_MONTH, status);
    day.day = calendar_->get(UCAL_DATE, status);
    return day;
}

Date GregorianCalendar::wallClock(const LocalDay& day, int hour) const {
    UErrorCode status = U_ZERO_ERROR;
    // Drops what localDay or an earlier call left behind, so that only the fields set below decide
    // the instant.
    calendar_->clear();
    calendar_->set(UCAL_EXTENDED_YEAR, day.year);
    calendar_->set(UCAL_MONTH, day.month);
    calendar_->set(UCAL_DATE, day.day);
    calendar_->set(UCAL_HOUR_OF_DAY, hour);
    calendar_->set(UCAL_MINUTE, 0);
    calendar_->set(UCAL_SECOND, 0);
    calendar_->set(UCAL_MILLISECOND, 0);
    const double milliseconds = calendar_->getTime(status);
    if (U_FAILURE(status)) return Date{std::numeric_limits<double>::quiet_NaN()};
    return fromUDate(milliseconds);
}

Date GregorianCalendar::startOfDay(Date date) const {
    return wallClock(localDay(date), 0);
}

Date GregorianCalendar::date(Date dayOf, int hour) const {
    return wallClock(localDay(dayOf), hour);
}

double GregorianCalendar::offsetFromUTC(Date date) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(date), status);
    const std::int32_t zone = calendar_->get(UCAL_ZONE_OFFSET, status);
    const std::int32_t dst = calendar_->get(UCAL_DST_OFFSET, status);
    // Both offsets are in milliseconds: Berlin in summer has 3600000 + 3600000, which gives 7200
    // seconds.
    return (zone + dst) / 1000.0;
}

} // namespace tavrick
