/*
 * Passes text between ICU and Qt, which both hold UTF-16, by copying its code units with their
 * length, and supplies the formatting locale.
 */
#include "Components/Formatting/LocaleText.h"

namespace tavrick {

icu::Locale currentFormattingLocale() {
    return icu::Locale::getDefault();
}

QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicodeString(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

} // namespace tavrick
