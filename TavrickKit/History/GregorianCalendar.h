#pragma once

#include "Support/Date.h"

#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace tavrick {

// The Gregorian calendar in one time zone, for the wall-clock arithmetic of
// local days and hours. Wall-clock times that a daylight-saving change skips
// move to the next time that exists; of a time that the change repeats, the
// first occurrence is taken.
//
// A value may be copied freely; one value must not be used by two threads
// at once (the calendar keeps working fields).
class GregorianCalendar {
public:
    // The calendar in the system's current time zone (TZ, else
    // /etc/localtime).
    GregorianCalendar();
    // The calendar in an IANA time zone ("Europe/Berlin"); an unknown name
    // gives UTC (see `timeZone()`).
    explicit GregorianCalendar(std::string_view timeZone);
    ~GregorianCalendar();
    GregorianCalendar(const GregorianCalendar& other);
    GregorianCalendar& operator=(const GregorianCalendar& other);
    GregorianCalendar(GregorianCalendar&&) noexcept;
    GregorianCalendar& operator=(GregorianCalendar&&) noexcept;

    // Whether the time zone name was known.
    static bool isKnownTimeZone(std::string_view timeZone);
    // The identifier of the system's current time zone.
    static std::string currentTimeZone();

    // The identifier of the zone in use ("Etc/Unknown" reads as UTC).
    std::string timeZone() const;

    // The first instant of the local day that holds the date.
    Date startOfDay(Date date) const;
    // The instant of `hour`:00:00 on the local day that holds the date.
    Date date(Date dayOf, int hour) const;
    // Seconds east of UTC in effect at the date.
    double offsetFromUTC(Date date) const;

private:
    // The local year, month (0-based) and day of the month of a date.
    struct LocalDay {
        int year;
        int month;
        int day;
    };
    LocalDay localDay(Date date) const;
    Date wallClock(const LocalDay& day, int hour) const;

    std::unique_ptr<icu::Calendar> calendar_;
};

} // namespace tavrick
