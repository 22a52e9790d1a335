#pragma once

#include <QTranslator>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrick {

// A count in a sentence ("%n sensors") is translated with its number, so it
// takes the plural form of the user's language. The texts are written in
// English, which has no translation of its own: this translator gives every
// counting text its English singular, so that 1 reads "1 sensor" (or "once")
// and any other count "2 sensors". A translation of the user's language,
// installed after it, answers first with that language's own forms.
class EnglishPluralForms final : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // The singular of a counting text; none for a text that has no other.
    static std::optional<std::string_view> singular(std::string_view sourceText);
    // Puts the one translator into the running application, once; nothing
    // without an application.
    static void install();
};

// A count as Qt's translation with a number takes it: an int, a count past
// its range held to it.
int translationCount(std::int64_t count);

} // namespace tavrick
