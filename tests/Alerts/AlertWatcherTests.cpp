/*
 * Feeds hand-made readings with chosen dates to an AlertWatcher and checks the posts it hands to
 * its callback. The dates in the readings stand in for the clock, so holds of 15 or 30 seconds are
 * tested without waiting. Watched keeps the settings, the watcher and the collected posts together
 * for one scenario. A kind must be enabled before check() posts it, while the sentence tests call
 * alertSentences() directly and need neither a switch nor a hold.
 */
#include "App/Alerts/AlertWatcher.h"

#include "App/Monitor/Monitor.h"

#include "AlertTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavrick {
namespace {

// 1765000020 divides by 60 without a remainder, so this moment and those a whole number of minutes
// away from it are minute starts.
const Date start = Date::fromUnix(1765000020);

SystemReading at(double seconds) {
    SystemReading reading;
    reading.date = start.adding(seconds);
    return reading;
}

// Replaces the whole sensors part, so it must not follow thermal() on the same reading if the
// thermal pressure is still needed.
void cpuAt(SystemReading& reading, double celsius) {
    SensorsReading sensors;
    sensors.groups.push_back(SensorGroupReading{SensorGroup::cpu, celsius, celsius - 5, 4});
    reading.sensors = sensors;
}

void pressure(SystemReading& reading, MemoryPressure level) {
    MemoryReading memory;
    memory.pressure = level;
    reading.memory = memory;
}

// Leaves the sensor groups empty: a reading set up this way carries a thermal pressure but no CPU
// temperature.
void thermal(SystemReading& reading, ThermalPressure level) {
    SensorsReading sensors;
    sensors.thermalPressure = level;
    reading.sensors = sensors;
}

void rootVolume(SystemReading& reading, std::int64_t total, std::int64_t available) {
    VolumeReading root;
    root.name = "System";
    root.total = total;
    root.available = available;
    root.isRoot = true;
    // A second volume with just 1 % free, placed ahead of the root. The disk alert has to pick the
    // root by its flag: taking the first volume, or the fullest, would post in steps that expect
    // silence.
    VolumeReading other;
    other.name = "Data";
    other.total = 100;
    other.available = 1;
    reading.volumes = std::vector<VolumeReading>{other, root};
}

void battery(SystemReading& reading, double charge, bool external) {
    BatteryReading part;
    part.charge = charge;
    part.externalPower = external;
    reading.battery = part;
}

// The watcher is built from settings.store, so settings is declared before it. The callback
// captures this and appends to posts, so a Watched has to stay at the address where it was built.
struct Watched {
    test::AlertSettings settings;
    std::vector<AlertPost> posts;
    AlertWatcher watcher{settings.store, [this](const AlertPost& post) { posts.push_back(post); }};
    History history;
    CulpritHistory culprits;

    void read(const SystemReading& reading) { watcher.check(reading, history, culprits); }
};

TEST(AlertWatcher, EachMachineKindWaitsItsHoldAndPostsOncePerStretch) {
    test::EnglishLocale english;
    using Set = std::function<void(SystemReading&)>;
    struct Step {
        double seconds;
        Set set; // nothing set: the reading lacks the part (undecided)
        int posts; // posts so far
    };
    struct Case {
        const char* name;
        AlertKind kind;
        std::vector<Step> steps;
    };
    // These helpers return a function that fills a reading later, when its step runs. They capture
    // their values by copy because the parameters are gone by then.
    const auto hot = [](double c) { return Set([c](SystemReading& r) { cpuAt(r, c); }); };
    const auto memory = [](MemoryPressure p) { return Set([p](SystemReading& r) { pressure(r, p); }); };
    const auto heat = [](ThermalPressure p) { return Set([p](SystemReading& r) { thermal(r, p); }); };
    const auto disk = [](std::int64_t total, std::int64_t free) {
        return Set([=](SystemReading& r) { rootVolume(r, total, free); });
    };
    const auto power = [](double charge, bool external) {
        return Set([=](SystemReading& r) { battery(r, charge, external); });
    };
    // An empty function, which the step loop tests for before calling; calling it would throw
    // std::bad_function_call.
    const Set none;
    // The first case in numbers: 95.0 at 0 s is not met, so the hold starts with 95.5 at 2 s. The
    // undecided reading at 10 s does not restart it. At 30 s just 28 s have passed; at 32 s the 30
    // s are full and the first post comes. 95.0 at 62 s ends the stretch, 97 at 64 s starts the
    // next, and 94 s brings the second post. The kinds that act at once post on their first met
    // reading.
    const std::vector<Case> cases = {
        {"cpuHot: equal to the threshold is not met; 30 s from the first met reading, undecided readings between",
         AlertKind::cpuHot,
         {{0, hot(95.0), 0}, {2, hot(95.5), 0}, {10, none, 0}, {30, hot(99), 0}, {32, hot(99), 1}, {60, hot(99), 1},
          {62, hot(95.0), 1}, {64, hot(97), 1}, {93, hot(97), 1}, {94, hot(97), 2}}},
        {"cpuHot: a clear in the hold starts it again",
         AlertKind::cpuHot,
         {{0, hot(99), 0}, {28, hot(90), 0}, {30, hot(99), 0}, {58, hot(99), 0}, {60, hot(99), 1}}},
        {"memoryCritical holds 30 s; warning clears",
         AlertKind::memoryCritical,
         {{0, memory(MemoryPressure::critical), 0}, {29, memory(MemoryPressure::critical), 0},
          {30, memory(MemoryPressure::critical), 1}, {40, memory(MemoryPressure::warning), 1},
          {42, memory(MemoryPressure::critical), 1}, {72, memory(MemoryPressure::critical), 2}}},
        {"thermalHeavy holds 15 s; moderate clears; trapping and sleeping count",
         AlertKind::thermalHeavy,
         {{0, heat(ThermalPressure::heavy), 0}, {14, heat(ThermalPressure::trapping), 0},
          {15, heat(ThermalPressure::sleeping), 1}, {20, heat(ThermalPressure::moderate), 1},
          {22, heat(ThermalPressure::heavy), 1}, {37, heat(ThermalPressure::heavy), 2}}},
        {"diskLow at once below 10 % free, silent until back at 10 %",
         AlertKind::diskLow,
         {{0, disk(1000, 100), 0}, {2, disk(1000, 99), 1}, {4, disk(1000, 50), 1}, {6, none, 1},
          {8, disk(1000, 100), 1}, {10, disk(1000, 20), 2}}},
        {"diskLow: a total of 0 counts as 1 and never divides by zero",
         AlertKind::diskLow,
         {{0, disk(0, 0), 1}}},
        {"batteryLow at once; plugging in clears; unplugging again posts again",
         AlertKind::batteryLow,
         {{0, power(0.19, false), 1}, {2, power(0.18, false), 1}, {4, power(0.18, true), 1},
          {6, power(0.18, false), 2}, {8, power(0.20, false), 2}}},
        {"batteryCharged at 100 % on the adapter; again after a drop or an unplug",
         AlertKind::batteryCharged,
         {{0, power(0.99, true), 0}, {2, power(1.0, true), 1}, {4, power(1.0, true), 1},
          {6, power(0.99, true), 1}, {8, power(1.0, true), 2}, {10, power(1.0, false), 2},
          {12, power(1.0, true), 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watcher and settings store for each case, so no hold or told mark carries over
        // into the next.
        Watched watched;
        watched.settings.enable(c.kind);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.seconds);
            SystemReading reading = at(step.seconds);
            if (step.set) step.set(reading);
            watched.read(reading);
            // The counts are cumulative, so one wrong step would make the later ones fail too. The
            // assertion therefore leaves the test at the first mismatch, and the traces name the
            // case and the second.
            ASSERT_EQ(static_cast<int>(watched.posts.size()), step.posts);
        }
        for (const AlertPost& post : watched.posts) {
            EXPECT_EQ(post.kind, c.kind);
            EXPECT_EQ(post.title, QStringLiteral("Tavrick"));
            // Machine alerts concern no single app, so app and key stay empty.
            EXPECT_FALSE(post.app);
            EXPECT_FALSE(post.key);
        }
    }
}

// Covers two things a switch must not do: let time spent switched off count towards the hold, and
// forget that a lasting condition was already told.
TEST(AlertWatcher, SwitchedOffKindsAreSilentAndKeepTheirStretch) {
    Watched watched;
    SystemReading hot = at(0);
    cpuAt(hot, 105);
    watched.read(hot);
    hot.date = start.adding(60);
    watched.read(hot);
    EXPECT_TRUE(watched.posts.empty()) << "every switch is off by default";

    // Switched on during a stretch begun while on: the hold counts from its start.
    watched.settings.enable(AlertKind::cpuHot);
    hot.date = start.adding(100);
    watched.read(hot);
    hot.date = start.adding(110);
    watched.read(hot);
    // Had the readings at 0 s and 60 s started the hold, it would have been over long ago. Counted
    // from 100 s, 10 s have passed here, and the post comes at 130 s.
    ASSERT_EQ(watched.posts.size(), 0u) << "the stretch began at 100 s";
    hot.date = start.adding(130);
    watched.read(hot);
    ASSERT_EQ(watched.posts.size(), 1u);

    // Off and on again while the told condition still holds: no second notice.
    watched.settings.enable(AlertKind::cpuHot, false);
    hot.date = start.adding(200);
    // This reading arrives while the kind is off and still hot. It must neither post nor end the
    // stretch, or the reading at 300 s would bring a second notice.
    watched.read(hot);
    watched.settings.enable(AlertKind::cpuHot);
    hot.date = start.adding(300);
    watched.read(hot);
    EXPECT_EQ(watched.posts.size(), 1u);
}

TEST(AlertWatcher, ThresholdsComeFromTheSettingsAndStayInTheirRange) {
    Watched watched;
    watched.settings.enable(AlertKind::batteryLow);
    // Stored after the watcher was built, and expected to apply without building a new one. The
    // charge of 0.35 below is compared as 35 percent with this 40.
    watched.settings.store.setNumber(thresholdKey(AlertKind::batteryLow), 40);
    EXPECT_EQ(watched.watcher.thresholdValue(AlertKind::batteryLow), 40);
    SystemReading reading = at(0);
    battery(reading, 0.35, false);
    watched.read(reading);
    EXPECT_EQ(watched.posts.size(), 1u);

    struct Case {
        AlertKind kind;
        double stored;
        double used;
    };
    // Stored values outside a kind's range are moved to its nearest end: -3 becomes 0.5 and 1e9
    // becomes 32 for memory growth. 25 for the disk lies inside its range and passes unchanged.
    // memoryCritical reads as 0 whatever is stored.
    const Case cases[] = {{AlertKind::appMemoryGrowth, -3, 0.5}, {AlertKind::appMemoryGrowth, 1e9, 32},
                          {AlertKind::appBusy, 0, 50},           {AlertKind::cpuHot, 500, 110},
                          {AlertKind::diskLow, 25, 25},          {AlertKind::memoryCritical, 7, 0}};
    for (const Case& c : cases) {
        watched.settings.store.setNumber(thresholdKey(c.kind), c.stored);
        EXPECT_EQ(watched.watcher.thresholdValue(c.kind), c.used) << rawValue(c.kind) << " " << c.stored;
    }
}

TEST(AlertWatcher, MachineSentences) {
    test::EnglishLocale english;
    Watched watched;
    // The one minute of culprits starts 60 s before the reading, recent enough for its apps to be
    // named.
    MinuteCulprits minute(Date{start.sinceReferenceDate - 60});
    // CPU use is in cores, so 3.1 reads as 310% and 0.45 as 45%. Mail is listed too, but the
    // expected texts leave it out.
    minute.cpu = {{"Xcode", 3.1}, {"Safari", 0.45}, {"Mail", 0.1}};
    minute.memory = {{"Xcode", 4.2 * 1073741824.0}};
    watched.culprits.append(minute, {});

    SystemReading reading = at(0);
    // The fraction matters for the Fahrenheit text: 96.4 °C is 205.52 °F and rounds to 206,
    // whereas converting the already rounded 96 would give 205.
    cpuAt(reading, 96.4);
    EXPECT_EQ(resolvedTexts(watched.watcher.alertSentences(AlertKind::cpuHot, reading, watched.history,
                                                          watched.culprits))
                  .detail,
              QStringLiteral("The CPU is at 96 °C. Busiest: Xcode 310%, Safari 45%."));
    watched.settings.store.setString("temperatureUnit", "fahrenheit");
    EXPECT_EQ(resolvedTexts(watched.watcher.alertSentences(AlertKind::cpuHot, reading, watched.history,
                                                          watched.culprits))
                  .detail,
              QStringLiteral("The CPU is at 206 °F. Busiest: Xcode 310%, Safari 45%."));

    // Adds to the same reading; the sensors part set above stays in place, and the kind passed in
    // decides which part is described.
    pressure(reading, MemoryPressure::critical);
    EXPECT_EQ(resolvedTexts(watched.watcher.alertSentences(AlertKind::memoryCritical, reading, watched.history,
                                                          watched.culprits))
                  .detail,
              QStringLiteral("Memory pressure is critical: apps are being slowed or asked to quit. "
                             "Using the most: Xcode 4.20 GB."));

    // The newest minute began 60 s before the reading; at 120 s after the
    // reading it is 180 s old and no longer names anyone.
    struct Case {
        double seconds;
        ThermalPressure level;
        QString detail;
    };
    // At 119 s the minute is 179 s old and still names its apps; one second later it does not. The
    // three levels also show that the sentence uses the level's own word.
    const Case cases[] = {
        {119, ThermalPressure::sleeping,
         QStringLiteral("Thermal pressure is sleeping: Linux is slowing the chip to cool it. Busiest: Xcode 310%, "
                        "Safari 45%.")},
        {120, ThermalPressure::trapping,
         QStringLiteral("Thermal pressure is trapping: Linux is slowing the chip to cool it.")},
        {500, ThermalPressure::heavy, QStringLiteral("Thermal pressure is heavy: Linux is slowing the chip to cool it.")},
    };
    for (const Case& c : cases) {
        SystemReading later = at(c.seconds);
        thermal(later, c.level);
        EXPECT_EQ(resolvedTexts(watched.watcher.alertSentences(AlertKind::thermalHeavy, later, watched.history,
                                                              watched.culprits))
                      .detail,
                  c.detail);
    }

    // Disk sizes are decimal: 12,400,000,000 bytes read as 12.4 GB. The memory figure above counts
    // in units of 1073741824 bytes, by which this would be about 11.5.
    rootVolume(reading, 500'000'000'000, 12'400'000'000);
    EXPECT_EQ(resolvedTexts(watched.watcher.alertSentences(AlertKind::diskLow, reading, watched.history,
                                                          watched.culprits))
                  .detail,
              QStringLiteral("The startup disk has 12.4 GB free."));
    battery(reading, 1.0, true);
    EXPECT_EQ(resolvedTexts(watched.watcher.alertSentences(AlertKind::batteryCharged, reading, watched.history,
                                                          watched.culprits))
                  .detail,
              QStringLiteral("The battery is charged to 100%."));
}

// Builds three hours of history with an unplug in the middle, so that energy used on the adapter
// would show up as too large a total if it were counted.
TEST(AlertWatcher, TheBatterySentenceNamesTheAppsSinceTheUnplug) {
    test::EnglishLocale english;
    struct Case {
        // Xcode's power each minute, in watts.
        double xcode;
        const char* names;
    };
    // An app that drew two megawatts for two hours is a broken figure: its
    // energy reads as the dash, as any total past what its span allows.
    const Case cases[] = {{37.5, "to Xcode (78 Wh) and Safari (25 Wh)."}, {2e6, "to Xcode (–) and Safari (25 Wh)."}};
    for (const Case& c : cases) {
        Watched watched;
        watched.settings.enable(AlertKind::batteryLow);
        // Plugged in until 125 minutes ago, on battery since.
        for (int minute = 180; minute >= 1; --minute) {
            const Date when = start.adding(-minute * 60.0);
            // Minutes 180 to 126 are plugged in and 125 to 1 are on battery, which makes 125
            // minutes, written as "2h 5m".
            const bool plugged = minute > 125;
            watched.history.append(Metric::batteryPlugged(), plugged ? 1.0 : 0.0, when, false);
            // The charge stays at 0.5 while plugged in, then falls by 0.002 a minute, down to
            // 0.252 at the last point.
            watched.history.append(Metric::batteryCharge(), 0.5 - (125 - std::min(minute, 125)) * 0.002, when, false);
            MinuteCulprits culprits(Monitor::minuteStart(when));
            // Over 125 minutes, 37.5 W make 78.1 Wh and 12 W make 25 Wh. Counting all 180 minutes
            // would give Xcode 112.5 Wh instead. Mail comes to about 2 Wh and is not named.
            culprits.energy = {{"Xcode", c.xcode}, {"Safari", 12}, {"Mail", 1}};
            watched.culprits.append(culprits, {});
        }
        SystemReading reading = at(0);
        battery(reading, 0.19, false);
        // These fields must be set after battery(), which replaces the whole part and also makes
        // the optional safe to reach into.
        reading.battery->maxCapacity = 5000;
        reading.battery->voltage = 12;
        watched.read(reading);
        ASSERT_EQ(watched.posts.size(), 1u);
        const QString detail = watched.posts[0].detail;
        // The two cases share this opening and differ in the energy figures, so the start and the
        // end of the text are checked apart.
        EXPECT_TRUE(detail.startsWith(QStringLiteral("The battery is at 19%. Unplugged 2h 5m ago; the most energy "
                                                     "went to Xcode (")))
            << detail.toStdString();
        EXPECT_TRUE(detail.endsWith(QString::fromUtf8(c.names))) << detail.toStdString();

        // Back on the adapter: the story has an end, so no second sentence.
        battery(reading, 0.19, true);
        // Called directly, because check() would have no low-battery alert to post on the adapter.
        const auto sentence = AlertWatcher::batterySentence(reading, watched.history, watched.culprits);
        EXPECT_FALSE(sentence);
    }
}

} // namespace
} // namespace tavrick
