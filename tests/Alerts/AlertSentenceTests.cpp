/*
 * Checks how an alert text is built from a template, its arguments and an optional count.
 * resolvedTexts() then joins several sentences into a body and a detail, where an empty optional
 * stands for a sentence that does not apply. Whole texts are compared, so spacing and punctuation
 * count.
 */
#include "App/Alerts/AlertSentence.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

TEST(AlertSentence, PlaceholdersAreFilledInOnePass) {
    // The first argument itself contains "%2" and must come out untouched. Filling %1 first and %2
    // afterwards would give "x app keeps x".
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%1 keeps %2"), {QStringLiteral("%2 app"), QStringLiteral("x")}),
              QStringLiteral("%2 app keeps x"));
    // A percent sign with no digit after it is plain text, and a number past the end of the
    // argument list stays as written.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("100% of %1, %3"), {QStringLiteral("a")}),
              QStringLiteral("100% of a, %3"));
}

TEST(AlertSentence, AbsentSentencesLeaveNoSpace) {
    const auto texts = resolvedTexts({AlertSentence{"Alerts", "The CPU is at %1.", nullptr, {QStringLiteral("96 °C")}},
                                      std::nullopt});
    EXPECT_EQ(texts.body, QStringLiteral("The CPU is at 96 °C."));
    EXPECT_EQ(texts.detail, QStringLiteral("The CPU is at 96 °C."));
    const auto two = resolvedTexts({AlertSentence{"Alerts", "One.", nullptr, {}}, std::nullopt,
                                    AlertSentence{"Alerts", "Two %1.", nullptr, {QStringLiteral("x")}}});
    EXPECT_EQ(two.detail, QStringLiteral("One. Two x."));
    EXPECT_EQ(resolvedTexts({}).body, QString());
}

// A count takes its plural form, in the English detail as in the body.
TEST(AlertSentence, ACountReadsInItsPluralForm) {
    const char* busy = "It has used %1 CPU, about %2 cores, for the last %n minutes.";
    const QStringList arguments{QStringLiteral("412%"), QStringLiteral("4.1")};
    EXPECT_EQ((AlertSentence{"Alerts", busy, nullptr, arguments, 10}.inEnglish()),
              QStringLiteral("It has used 412% CPU, about 4.1 cores, for the last 10 minutes."));
    // With a count of 1 the number disappears, so the singular is a form of its own and not just
    // %n filled with 1.
    EXPECT_EQ((AlertSentence{"Alerts", busy, nullptr, arguments, 1}.inEnglish()),
              QStringLiteral("It has used 412% CPU, about 4.1 cores, for the last minute."));
    EXPECT_EQ((AlertSentence{"Alerts", busy, nullptr, arguments, 10}.resolved()),
              QStringLiteral("It has used 412% CPU, about 4.1 cores, for the last 10 minutes."));
    // Without a count, "%n" is nobody's.
    EXPECT_EQ((AlertSentence{"Alerts", "%n%1", nullptr, {QStringLiteral("x")}}.inEnglish()), QStringLiteral("%nx"));
}

} // namespace
} // namespace tavrick
