/*
 * Turns dates, date intervals and lists into text of the current locale through ICU. Each call
 * reads the locale and the default time zone anew, so a change shows at the next call. Only the
 * formatters of single dates are kept between calls; those for intervals and lists are built each
 * time. When formatting fails, dates and intervals give an empty string and lists fall back to
 * commas.
 */
#include "Components/Formatting/DateText.h"

#include "Components/Formatting/LocaleText.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <unicode/datefmt.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/listformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tavrick {

namespace {

// ICU counts milliseconds since 1970, as a double.
UDate toUDate(Date date) {
    return date.unixSeconds() * 1000.0;
}

bool isShowableDate(Date date) {
    return std::isfinite(date.sinceReferenceDate);
}

} // namespace

namespace {

// Building a formatter loads the locale's patterns and symbols, which costs
// far more than formatting a date: the few built (a locale and a skeleton
// each) are kept per thread, like the number formatters.
icu::SimpleDateFormat* dateFormat(const icu::Locale& locale, const char* skeleton) {
    struct Kept {
        std::string locale;
        std::string skeleton;
        std::unique_ptr<icu::SimpleDateFormat> format;
    };
    // One store per thread, because formatDate() sets the time zone on the kept formatter and
    // threads sharing it would disturb each other.
    thread_local std::vector<Kept> kept;
    const std::string name = locale.getName();
    // The locale's name is part of the key, so after a change of locale the old entries no longer
    // match and new ones are built.
    for (const Kept& each : kept)
        if (each.skeleton == skeleton && each.locale == name) return each.format.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    // ICU calls do nothing once the status has failed, so one check after this line covers the
    // pattern too.
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    // The 33rd different pair empties the store and destroys its formatters. A returned pointer is
    // therefore for immediate use, not for keeping past another call on this thread.
    if (kept.size() >= 32) kept.clear();
    kept.push_back({name, skeleton, std::move(format)});
    return kept.back().format.get();
}

} // namespace

QString formatDate(Date date, const char* skeleton) { return formatDate(date, skeleton, nullptr); }

// The formatter takes ownership of its zone, so the caller's is cloned. Without a zone the default
// is still set, since the kept formatter may hold the zone of an earlier call.
QString formatDate(Date date, const char* skeleton, const icu::TimeZone* zone) {
    if (!isShowableDate(date)) return {};
    icu::SimpleDateFormat* format = dateFormat(currentFormattingLocale(), skeleton);
    if (!format) return {};
    // The zone is taken at each call: it may change while the program runs.
    format->adoptTimeZone(zone ? zone->clone() : icu::TimeZone::createDefault());
    icu::UnicodeString text;
    format->format(toUDate(date), text);
    return toQString(text);
}

QString formatDateInterval(Date start, Date end, const char* skeleton) {
    if (!isShowableDate(start) || !isShowableDate(end)) return {};
    if (end < start) std::swap(start, end);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateIntervalFormat> format(
        icu::DateIntervalFormat::createInstance(icu::UnicodeString(skeleton), currentFormattingLocale(), status));
    if (U_FAILURE(status)) return {};
    format->adoptTimeZone(icu::TimeZone::createDefault());
    icu::DateInterval interval(toUDate(start), toUDate(end));
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->format(&interval, text, position, status);
    if (U_FAILURE(status)) return {};
    return toQString(text);
}

QString formatShortTime(Date date) {
    // The locale's hour and minute, its hour cycle preference included.
    return formatDate(date, "jmm");
}

namespace {
QString formatList(const QStringList& items, UListFormatterWidth width) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(
        currentFormattingLocale(), ULISTFMT_TYPE_AND, width, status));
    if (U_FAILURE(status)) return items.join(QStringLiteral(", "));
    // ICU takes the items as one contiguous array and a count.
    std::vector<icu::UnicodeString> parts;
    parts.reserve(static_cast<std::size_t>(items.size()));
    for (const QString& item : items) parts.push_back(toUnicodeString(item));
    icu::UnicodeString text;
    formatter->format(parts.data(), static_cast<int32_t>(parts.size()), text, status);
    if (U_FAILURE(status)) return items.join(QStringLiteral(", "));
    return toQString(text);
}

} // namespace

QString formatAndList(const QStringList& items) { return formatList(items, ULISTFMT_WIDTH_NARROW); }

QString formatStandardAndList(const QStringList& items) { return formatList(items, ULISTFMT_WIDTH_WIDE); }

} // namespace tavrick
