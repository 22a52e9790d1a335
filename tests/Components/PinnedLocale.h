#pragma once

#include <string>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace tavrick::test {

// Sets ICU's default locale and time zone for one test and puts the previous
// ones back afterwards, so formatted texts do not depend on the machine.
class PinnedLocale {
public:
    explicit PinnedLocale(const char* locale, const char* timeZone = "UTC")
        : previousLocale_(icu::Locale::getDefault()), previousZone_(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(timeZone));
    }
    ~PinnedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale_, status);
        icu::TimeZone::adoptDefault(previousZone_);
    }
    PinnedLocale(const PinnedLocale&) = delete;
    PinnedLocale& operator=(const PinnedLocale&) = delete;

private:
    icu::Locale previousLocale_;
    icu::TimeZone* previousZone_;
};

// English with a 24-hour clock, the locale the reference texts are written in.
inline constexpr const char* english24 = "en_US@hours=h23";

} // namespace tavrick::test
