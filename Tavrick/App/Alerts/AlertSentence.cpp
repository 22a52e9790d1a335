/*
 * Turns sentence templates into finished text twice, translated for display and in English for the
 * history; both paths end in fillPlaceholders.
 */
#include "App/Alerts/AlertSentence.h"

#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>

namespace tavrick {

QString fillPlaceholders(const QString& pattern, const QStringList& arguments) {
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
            qsizetype j = i + 1;
            int number = 0;
            // The bound stops after three digits, which keeps the number from overflowing on a
            // long run.
            while (j < pattern.size() && pattern[j].isDigit() && number < 100) {
                number = number * 10 + pattern[j].digitValue();
                ++j;
            }
            // A number without an argument, such as %3 with two arguments, is left in the text as
            // written.
            if (number >= 1 && number <= arguments.size()) {
                out += arguments[number - 1];
                // Stops on the last digit, because the loop's own increment steps past it.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString AlertSentence::resolved() const {
    return fillPlaceholders(QCoreApplication::translate(context, english, comment, count), arguments);
}

QString AlertSentence::inEnglish() const {
    QString pattern = QString::fromUtf8(english);
    if (count == 1)
        if (const auto one = EnglishPluralForms::singular(english))
            pattern = QString::fromUtf8(one->data(), static_cast<qsizetype>(one->size()));
    // Done before the arguments go in, so an argument containing "%n" is not touched.
    if (count >= 0) pattern.replace(QStringLiteral("%n"), QString::number(count));
    return fillPlaceholders(pattern, arguments);
}

ResolvedTexts resolvedTexts(const std::vector<std::optional<AlertSentence>>& sentences) {
    QStringList body;
    QStringList detail;
    for (const auto& sentence : sentences) {
        if (!sentence) continue;
        body << sentence->resolved();
        detail << sentence->inEnglish();
    }
    return {body.join(u' '), detail.join(u' ')};
}

} // namespace tavrick
