#pragma once

#include <QString>

#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tavrick {

// The locale every formatter reads on each call, so a change of the default
// shows at the next redraw: ICU's default locale, which follows LC_ALL, then
// LC_MESSAGES and LANG unless the application sets another.
icu::Locale currentFormattingLocale();

QString toQString(const icu::UnicodeString& text);
icu::UnicodeString toUnicodeString(const QString& text);

} // namespace tavrick
