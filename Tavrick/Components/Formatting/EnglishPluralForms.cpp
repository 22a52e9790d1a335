/*
 * Supplies English singulars through Qt's translation lookup. Once installed, the translator is
 * asked for a text by Qt and answers only when the count is 1 and the text is in the table.
 * Otherwise it returns a null string, on which Qt goes on to other translators and at last to the
 * source text itself.
 */
#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace tavrick {

namespace {

// Every text of the application that counts, beside its English singular.
// A new counting text comes here too: without it, 1 reads as a plural.
constexpr std::pair<std::string_view, std::string_view> singulars[] = {
    {"%n connections", "%n connection"},
    {"%n cores", "%n core"},
    {"%n cores (%1)", "%n core (%1)"},
    {"%n cycles", "%n cycle"},
    {"%n days", "%n day"},
    {"%n days of history could not be read.", "%n day of history could not be read."},
    {"%n drives", "%n drive"},
    {"%n events", "%n event"},
    {"%n processes", "%n process"},
    {"%n seconds", "%n second"},
    {"%n sensors", "%n sensor"},
    {"%n sockets", "%n socket"},
    {"%1 %n times", "%1 once"},
    {"%1 media errors", "%1 media error"},
    {"%1 processes", "%1 process"},
    {"%1 threads", "%1 thread"},
    {"Battery health %1, %n cycles.", "Battery health %1, %n cycle."},
    {"Every %n hours", "Every %n hour"},
    {"Every %n minutes", "Every %n minute"},
    {"It has used %1 CPU, about %2 cores, for the last %n minutes.",
     "It has used %1 CPU, about %2 cores, for the last minute."},
    {"Slept %1, %n times.", "Slept %1, once."},
    {"The connection dropped %n times, %1 in all.", "The connection dropped once, %1 in all."},
    {"Woke %n times in the dark, up %1: %2", "Woke once in the dark, up %1: %2"},
    {"Woke in the dark %n times, most for %1.", "Woke in the dark once, most for %1."},
    {"last %n hours", "last hour"},
};

} // namespace

// Compares the whole text, so an entry must match the wording in the tr() call exactly. The result
// views a string literal and stays valid.
std::optional<std::string_view> EnglishPluralForms::singular(std::string_view sourceText) {
    const auto found = std::find_if(std::begin(singulars), std::end(singulars),
                                    [&](const auto& entry) { return entry.first == sourceText; });
    if (found == std::end(singulars)) return std::nullopt;
    return found->second;
}

// The context plays no part: a text has the same singular wherever it is used. Qt puts the number
// in for %n afterwards, so the answer still contains it.
QString EnglishPluralForms::translate(const char*, const char* sourceText, const char*, int n) const {
    // English has one form for 1 and one for every other count.
    if (n != 1 || !sourceText) return {};
    const auto one = singular(sourceText);
    return one ? QString::fromUtf8(one->data(), static_cast<qsizetype>(one->size())) : QString();
}

void EnglishPluralForms::install() {
    // Becomes null when the application is destroyed, so a later application gets the translator
    // as well.
    static QPointer<QCoreApplication> installedIn;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || installedIn == application) return;
    // Qt keeps only the pointer, so the translator has to outlive this call.
    static EnglishPluralForms translator;
    QCoreApplication::installTranslator(&translator);
    installedIn = application;
}

// Clamped before the cast, which would change the value: 3,000,000,000 becomes 2,147,483,647.
int translationCount(std::int64_t count) {
    return static_cast<int>(std::clamp<std::int64_t>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace tavrick
