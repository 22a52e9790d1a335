/*
 * Checks a settings store kept in an INI file, and the typed settings read through it, against
 * real files in temporary folders. A stored value answers first, then a registered default, then
 * nullopt; a value that cannot be read as the type asked for counts as missing. Changes read back
 * at once but reach the file later, so the tests look at the disk after waiting for the write or
 * after destroying the store, which writes what is pending.
 */
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"

#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace tavrick {
namespace {

// A path for one store. The folder "Tavrick" is not made here, so the store has to make it before
// its first write. The path is built from dir, which must therefore stay declared before it.
struct StoreFile {
    test::TempDir dir;
    std::filesystem::path file = dir.path() / "Tavrick" / "Tavrick.conf";
};

TEST(SettingsStore, TellsAnAbsentKeyFromZeroAndFalse) {
    StoreFile where;
    SettingsStore store(where.file);
    EXPECT_FALSE(store.contains("fans.boost"));
    EXPECT_EQ(store.number("fans.boost"), std::nullopt);
    EXPECT_EQ(store.boolean("remote.sharing"), std::nullopt);
    EXPECT_EQ(store.integer("history.days"), std::nullopt);
    EXPECT_EQ(store.string("network.lastPublicAddress"), std::nullopt);

    // Zero, false and the empty string are what a getter without an optional would give for a
    // missing key; once stored, they must come back as values.
    store.setNumber("fans.boost", 0);
    store.setBoolean("remote.sharing", false);
    store.setString("network.lastPublicAddress", "");
    EXPECT_EQ(store.number("fans.boost"), 0.0);
    EXPECT_EQ(store.boolean("remote.sharing"), false);
    EXPECT_EQ(store.string("network.lastPublicAddress"), "");
    EXPECT_TRUE(store.contains("fans.boost"));

    store.remove("fans.boost");
    EXPECT_EQ(store.number("fans.boost"), std::nullopt);
}

TEST(SettingsStore, ValuesKeepTheirTypesAcrossARestart) {
    StoreFile where;
    const std::string blob = "{\"order\":[\"cpu\",\"memory\"],\"inBar\":[\"cpu\"],\"x\":\"\\/\\u00e9\"}";
    {
        SettingsStore store(where.file);
        store.setNumber("updateInterval", 0.25);
        store.setInteger("history.days", 30);
        store.setBoolean("network.internetChecks", true);
        store.setString("temperatureUnit", "fahrenheit");
        store.setData("menuBar.layout", blob);
        // The length is given because the first byte is NUL, where a plain C string would end. The
        // other bytes include a line break and signs that have a meaning in INI text.
        store.setData("binary", std::string("\0\xff\n=;#\"", 7));
        // The comma inside the first name must not split it: three names go in and three come out.
        store.setStringList("alerts.ignoredApps", {"Backup, the app", "Zed", "Émile"});
        // This literal is 2^53 + 1, which a double cannot hold; it rounds to 9007199254740992 here
        // and in the check below. Written with only 15 significant digits it would come back as
        // 9007199254740990.
        store.setNumber("big", 9007199254740993.0);
    }
    SettingsStore store(where.file);
    EXPECT_EQ(store.number("updateInterval"), 0.25);
    EXPECT_EQ(store.integer("history.days"), 30);
    EXPECT_EQ(store.boolean("network.internetChecks"), true);
    EXPECT_EQ(store.string("temperatureUnit"), "fahrenheit");
    EXPECT_EQ(store.data("menuBar.layout"), blob);
    EXPECT_EQ(store.data("binary"), std::string("\0\xff\n=;#\"", 7));
    EXPECT_EQ(store.stringList("alerts.ignoredApps"),
              (std::vector<std::string>{"Backup, the app", "Zed", "Émile"}));
    EXPECT_EQ(store.number("big"), 9007199254740993.0);
    // A blob is not a string, and a string is not a blob.
    EXPECT_EQ(store.data("temperatureUnit"), std::nullopt);
}

TEST(SettingsStore, RegisteredDefaultsAnswerButAreNeverWritten) {
    StoreFile where;
    {
        SettingsStore store(where.file);
        AppSettings::registerDefaults(store);
        EXPECT_EQ(store.number(SettingsKeys::updateInterval), 2.0);
        EXPECT_EQ(store.string(SettingsKeys::temperatureUnit), "celsius");
        EXPECT_EQ(store.boolean(SettingsKeys::reverseDNS), true);
        EXPECT_EQ(store.string(SettingsKeys::menuBarSensorsGroup), "cpu");
        EXPECT_EQ(store.boolean(SettingsKeys::menuBarMonochrome), false);
        EXPECT_EQ(store.string(SettingsKeys::appearance), "system");
        EXPECT_EQ(store.boolean(SettingsKeys::menuBarIconOnly), false);
        EXPECT_EQ(store.integer(SettingsKeys::historyDays), 365);
        // A default answers number() but does not make the key count as stored.
        EXPECT_FALSE(store.contains(SettingsKeys::updateInterval));
        store.setNumber(SettingsKeys::updateInterval, 5);
    }
    // Only the user's value reached the file.
    const std::string text = test::readFile(where.file);
    EXPECT_NE(text.find("updateInterval"), std::string::npos);
    EXPECT_EQ(text.find("history.days"), std::string::npos);
    EXPECT_EQ(text.find("celsius"), std::string::npos);

    SettingsStore store(where.file);
    AppSettings::registerDefaults(store);
    EXPECT_EQ(store.number(SettingsKeys::updateInterval), 5.0);
    // Removing the user's 5 uncovers the default of 2 again, where a key without a default would
    // give nullopt.
    store.remove(SettingsKeys::updateInterval);
    EXPECT_EQ(store.number(SettingsKeys::updateInterval), 2.0);
}

TEST(SettingsStore, WronglyTypedValuesReadAsTheDefault) {
    StoreFile where;
    test::TempDir& dir = where.dir;
    // Each line spoils one key in its own way, and the file as a whole still counts as readable.
    // Keys with a registered default fall back to it, the others to nullopt. Two values are
    // accepted: 1 as true, and 30.7 as the integer 30, cut off and not rounded to 31.
    dir.write("Tavrick/Tavrick.conf",
              "[General]\n"
              "updateInterval=fast\n"
              "history.days=a year\n"
              "network.reverseDNS=maybe\n"
              "menuBar.monochrome=1\n"
              "fans.boost=nan\n"
              "alerts.ignoredApps=@ByteArray(not json)\n"
              "remote.watched=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x4\\x46oo)\n"
              "decimal.days=30.7\n");
    SettingsStore store(where.file);
    AppSettings::registerDefaults(store);
    EXPECT_TRUE(store.isReadable());
    EXPECT_EQ(store.number(SettingsKeys::updateInterval), 2.0);
    EXPECT_EQ(store.integer(SettingsKeys::historyDays), 365);
    EXPECT_EQ(store.boolean(SettingsKeys::reverseDNS), true);
    EXPECT_EQ(store.boolean(SettingsKeys::menuBarMonochrome), true);
    // Number parsers commonly accept the text "nan", so parsing alone would not turn it away.
    EXPECT_EQ(store.number("fans.boost"), std::nullopt);
    // Text that is no JSON list gives nullopt, not an empty list, which would look like a choice
    // of the user's.
    EXPECT_EQ(store.stringList("alerts.ignoredApps"), std::nullopt);
    EXPECT_EQ(store.data("remote.watched"), std::nullopt);
    EXPECT_EQ(store.integer("decimal.days"), 30);
}

TEST(SettingsStore, AnUnreadableFileGivesTheDefaultsAndIsLeftAlone) {
    // A folder where the file should be: no user (root included) can read it.
    StoreFile where;
    std::filesystem::create_directories(where.file);
    SettingsStore store(where.file);
    AppSettings::registerDefaults(store);
    EXPECT_FALSE(store.isReadable());
    EXPECT_EQ(store.number(SettingsKeys::updateInterval), 2.0);
    EXPECT_EQ(store.integer(SettingsKeys::historyDays), 365);
    // With the file unreadable the change is not even kept in memory: the next read still gives
    // the default.
    store.setNumber(SettingsKeys::updateInterval, 9);
    EXPECT_EQ(store.number(SettingsKeys::updateInterval), 2.0);
    EXPECT_TRUE(std::filesystem::is_directory(where.file));

    // Bytes that are no INI text at all read as an empty file.
    StoreFile garbage;
    // Ten bytes, counted by hand because the first is NUL.
    garbage.dir.write("Tavrick/Tavrick.conf", std::string("\x00\xff\xfe[[[\n=\x01\n", 10));
    SettingsStore other(garbage.file);
    AppSettings::registerDefaults(other);
    EXPECT_EQ(other.number(SettingsKeys::updateInterval), 2.0);
}

TEST(SettingsStore, SignalsAChangePerKeyOnlyWhenTheValueChanges) {
    StoreFile where;
    SettingsStore store(where.file);
    std::vector<QString> changed;
    QObject::connect(&store, &SettingsStore::valueChanged, [&](const QString& key) { changed.push_back(key); });
    int intervalChanges = 0;
    QObject context;
    store.observe("updateInterval", &context, [&] { ++intervalChanges; });

    // Of these eight calls four signal: 5, "fahrenheit", 3 and the first removal. Storing 5 again,
    // the refused NaN and removing a key that is not there stay silent. The observer of
    // updateInterval hears three of the four, all but the temperature unit.
    store.setNumber("updateInterval", 5);
    store.setNumber("updateInterval", 5);
    store.setString("temperatureUnit", "fahrenheit");
    store.setNumber("updateInterval", 3);
    EXPECT_FALSE(store.setNumber("updateInterval", std::numeric_limits<double>::quiet_NaN()));
    store.remove("updateInterval");
    store.remove("updateInterval");
    store.remove("never.stored");

    ASSERT_EQ(changed.size(), 4u);
    EXPECT_EQ(changed[0], "updateInterval");
    EXPECT_EQ(changed[1], "temperatureUnit");
    EXPECT_EQ(intervalChanges, 3);
}

// A slider dragged writes a setting many times a second: each change reads
// back and is told at once, and the file is written once for the burst, away
// from the caller. What is left unwritten goes to the file when the store goes.
TEST(SettingsStore, ABurstOfChangesIsWrittenOnceAwayFromTheCaller) {
    StoreFile where;
    auto store = std::make_unique<SettingsStore>(where.file);
    int told = 0;
    QObject::connect(store.get(), &SettingsStore::valueChanged, [&] { ++told; });
    // Fifty numbers and the one string after them make the 51 signals expected below. The event
    // loop is not turned in between.
    for (int i = 1; i <= 50; ++i) store->setInteger("slider", i);
    store->setString("temperatureUnit", "fahrenheit");
    EXPECT_EQ(store->integer("slider"), 50);
    EXPECT_EQ(told, 51);
    // isWriting() is true from the moment a change waits, not only while the file is being
    // written; waiting for it to turn false therefore covers the whole burst.
    EXPECT_TRUE(store->isWriting());
    EXPECT_FALSE(std::filesystem::exists(where.file)) << "nothing is written while the burst goes on";

    ASSERT_TRUE(test::waitUntil([&] { return !store->isWriting(); }));
    {
        // A second store on the same path shows what is on the disk, not what the first one
        // remembers.
        SettingsStore reader(where.file);
        EXPECT_EQ(reader.integer("slider"), 50);
        EXPECT_EQ(reader.string("temperatureUnit"), "fahrenheit");
    }

    // The last burst, cut short by the end of the run, is written all the same.
    store->remove("slider");
    store->setBoolean("network.internetChecks", false);
    // No event loop runs between the last changes and this, so the destructor has to write them,
    // the removal as well as the new value.
    store.reset();
    SettingsStore reader(where.file);
    EXPECT_FALSE(reader.contains("slider"));
    EXPECT_EQ(reader.boolean("network.internetChecks"), false);
    EXPECT_EQ(reader.string("temperatureUnit"), "fahrenheit");
}

// A store that outlives the application object (a tool's fixtures keep theirs
// for the whole run) with a change not yet written when the application
// goes: the change lands while the application is there, and the end of the
// run does not crash. The test runs itself again as such a program: its
// application object is the test program's own, which goes after the tests.
TEST(SettingsStore, AChangePendingWhenTheApplicationGoesLandsAndTheRunEndsCleanly) {
    static const char* const childFile = "TAVRICK_TEST_SETTINGS_AT_EXIT";
    // The variable is set only for the child run. The return at the end of this branch also keeps
    // the child, which inherits the variable, from starting a child of its own.
    if (const char* file = std::getenv(childFile)) {
        // Made before anything else reads settings in this run, as a
        // fixture's store would be.
        static std::unique_ptr<SettingsStore> kept;
        // Held by a static, the store is destroyed after main() has returned and not at the end of
        // the test.
        kept = std::make_unique<SettingsStore>(std::filesystem::path(file));
        kept->setString("menuBar.style", "kept");
        return;
    }
    StoreFile where;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childFile), QString::fromStdString(where.file.string()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The filter spells out this test's own name and has to change with it: otherwise the child
    // would not run the branch above and nothing would be stored.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SettingsStore."
                                "AChangePendingWhenTheApplicationGoesLandsAndTheRunEndsCleanly")});
    // -1 waits without a time limit, however slow the machine is.
    ASSERT_TRUE(child.waitForFinished(-1));
    // A crash at the end of the child's run shows here; a failed check inside it shows in the exit
    // code.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    SettingsStore reopened(where.file);
    EXPECT_EQ(reopened.string("menuBar.style"), "kept");
}

TEST(AppSettings, UnitAndAppearanceReadOnlyTheirExactRawValues) {
    StoreFile where;
    SettingsStore store(where.file);
    AppSettings::registerDefaults(store);
    struct Case {
        std::optional<std::string> stored;
        TemperatureUnit unit;
        AppAppearance appearance;
    };
    const Case cases[] = {
        {std::nullopt, TemperatureUnit::celsius, AppAppearance::system},
        {"fahrenheit", TemperatureUnit::fahrenheit, AppAppearance::system},
        {"Fahrenheit", TemperatureUnit::celsius, AppAppearance::system},
        {"dark", TemperatureUnit::celsius, AppAppearance::dark},
        {"light", TemperatureUnit::celsius, AppAppearance::light},
        {"Dark", TemperatureUnit::celsius, AppAppearance::system},
    };
    // The same text goes under both keys, so each word is also tried where it does not belong:
    // "dark" as a unit reads as celsius. Case counts too, as "Fahrenheit" and "Dark" show. The
    // last case has to stay one with an unknown appearance, because the check after the loop reads
    // what it left stored.
    for (const Case& c : cases) {
        if (c.stored) {
            store.setString(SettingsKeys::temperatureUnit, *c.stored);
            store.setString(SettingsKeys::appearance, *c.stored);
        } else {
            store.remove(SettingsKeys::temperatureUnit);
            store.remove(SettingsKeys::appearance);
        }
        EXPECT_EQ(currentTemperatureUnit(store), c.unit) << c.stored.value_or("(none)");
        EXPECT_EQ(currentAppAppearance(store), c.appearance) << c.stored.value_or("(none)");
    }
    // An unknown value is read as the default and left in place.
    EXPECT_EQ(store.string(SettingsKeys::appearance), "Dark");
    // Titles are for display and differ from the stored words: "System" here, "system" in the
    // file.
    EXPECT_EQ(title(AppAppearance::system), "System");
    EXPECT_EQ(title(TemperatureUnit::fahrenheit), "Fahrenheit");
}

} // namespace
} // namespace tavrick
