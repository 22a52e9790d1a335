#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tavrick {

// One sentence of a notification, kept unresolved so that it can be shown in
// the application's language and recorded in English. Its English wording is
// the key of its translation; %1, %2... stand for the inserted texts, which
// are already formatted.
struct AlertSentence {
    const char* context = "Alerts";
    const char* english = "";
    const char* comment = nullptr;
    QStringList arguments;
    // A count the sentence names as "%n", which takes its plural form; none
    // when below 0.
    int count = -1;

    // In the application's language (its installed translation, if any).
    QString resolved() const;
    // In English, whatever the language.
    QString inEnglish() const;
};

// Puts each argument in place of its %N in one pass, so an argument that
// itself holds "%1" stays as it is.
QString fillPlaceholders(const QString& pattern, const QStringList& arguments);

struct ResolvedTexts {
    // Shown: the sentences in the application's language, joined by a space.
    QString body;
    // Recorded in the history: the same sentences in English.
    QString detail;
};

// Absent sentences are skipped.
ResolvedTexts resolvedTexts(const std::vector<std::optional<AlertSentence>>& sentences);

} // namespace tavrick
