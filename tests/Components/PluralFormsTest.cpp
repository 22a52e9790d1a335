// Counts in sentences take their plural form: every counting text of the
// application reads in the singular for 1 and in the plural for any other
// count, through Qt's translation with a number as the windows call it.

#include "Components/Formatting/EnglishPluralForms.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <limits>

namespace tavrick {
namespace {

TEST(PluralForms, OneReadsInTheSingularAndEveryOtherCountInThePlural) {
    EnglishPluralForms::install();
    struct Case {
        const char* context;
        const char* text;
        const char* one;
        const char* two;
    };
    // A text from each kind of window: pages, cards, settings, look-backs.
    const Case cases[] = {
        {"SensorSummary", "%n sensors", "1 sensor", "2 sensors"},
        {"ModuleTexts", "%n cores", "1 core", "2 cores"},
        {"OverviewPage", "%n cores (%1)", "1 core (%1)", "2 cores (%1)"},
        {"DriveHealth", "%n drives", "1 drive", "2 drives"},
        {"DriveHealth", "%1 media errors", "%1 media error", "%1 media errors"},
        {"GeneralSettings", "%n seconds", "1 second", "2 seconds"},
        {"LookBack", "Every %n minutes", "Every 1 minute", "Every 2 minutes"},
        {"LookBack", "%n days of history could not be read.", "1 day of history could not be read.",
         "2 days of history could not be read."},
        {"SleepSummary", "Woke %n times in the dark, up %1: %2", "Woke once in the dark, up %1: %2",
         "Woke 2 times in the dark, up %1: %2"},
        {"WeekSentences", "%1 %n times", "%1 once", "%1 2 times"},
        {"ProcessesPage", "%1 threads", "%1 thread", "%1 threads"},
        {"ConnectionsPage", "%n sockets", "1 socket", "2 sockets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QCoreApplication::translate(c.context, c.text, nullptr, 1), QString::fromUtf8(c.one));
        EXPECT_EQ(QCoreApplication::translate(c.context, c.text, nullptr, 2), QString::fromUtf8(c.two));
    }
    // English counts nothing but 1 in the singular.
    EXPECT_EQ(QCoreApplication::translate("SensorSummary", "%n sensors", nullptr, 0), QStringLiteral("0 sensors"));
    EXPECT_EQ(QCoreApplication::translate("SensorSummary", "%n sensors", nullptr, 21), QStringLiteral("21 sensors"));
    // Without a count, or for a text that does not count, nothing changes.
    EXPECT_EQ(QCoreApplication::translate("SensorSummary", "%n sensors"), QStringLiteral("%n sensors"));
    EXPECT_EQ(QCoreApplication::translate("ModuleCards", "Battery", nullptr, 1), QStringLiteral("Battery"));
    // Installed once, however often asked.
    EnglishPluralForms::install();
    EXPECT_EQ(QCoreApplication::translate("SensorSummary", "%n sensors", nullptr, 1), QStringLiteral("1 sensor"));
    EXPECT_EQ(translationCount(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<int>::max());
    EXPECT_EQ(translationCount(-3), -3);
}

} // namespace
} // namespace tavrick
