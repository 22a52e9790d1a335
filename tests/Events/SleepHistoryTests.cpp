/*
 * Checks the wording for sleeps and wakes, and when the sleep history reads the power log. The
 * phrase tests are plain tables of input and expected text. The history tests replace the log with
 * a callback and count both reads and signals: one steps a manual clock to find when a read is due
 * and which changes are announced, the other holds a read on a worker thread to show that a second
 * request does not start another.
 */
#include "App/Sleep/SleepHistory.h"
#include "App/Sleep/SleepPhrases.h"

#include "SessionBus.h"
#include "ThreadGate.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// A scheduled wake may carry the name of what asked for it. Known names get a phrase, an unknown
// one is shown unchanged, and without a name it is just a timer.
TEST(SleepPhrases, TellWhatWokeTheMachine) {
    struct Case {
        WakeCause cause;
        const char* phrase;
    };
    const Case cases[] = {
        {WakeCause::scheduled(), "a timer"},
        {WakeCause::scheduled("dasd"), "background tasks"},
        {WakeCause::scheduled("mDNSResponder"), "network upkeep"},
        {WakeCause::scheduled("powerd"), "the system"},
        {WakeCause::scheduled("PowerUIAgent"), "battery charging"},
        {WakeCause::scheduled("apsd"), "push notifications"},
        {WakeCause::scheduled("backupd"), "Time Machine"},
        {WakeCause::scheduled("NotificationCenter"), "Notification Center"},
        {WakeCause::scheduled("softwareupdated"), "Software Update"},
        // Exact names only: letter case counts; others as written.
        {WakeCause::scheduled("Dasd"), "Dasd"},
        {WakeCause::scheduled("systemd-timer"), "systemd-timer"},
        {WakeCause::person(), "you"},
        {WakeCause::network(), "the network or Bluetooth"},
        {WakeCause::usb(), "a USB device"},
        {WakeCause::powerAdapter(), "the power adapter"},
        {WakeCause::unknown(), "something Linux does not name"},
    };
    for (const Case& c : cases) EXPECT_EQ(wakeCausePhrase(c.cause), c.phrase) << c.cause.key();
}

// Known reasons are matched exactly. "LID" is therefore not "lid": it falls through to
// lower-casing and reads "lid", not "the lid closed". The accented case needs lower-casing that
// knows more than ASCII, and an empty reason stays empty.
TEST(SleepPhrases, TellWhyTheMachineSleptAndWhatBlockersDo) {
    struct Case {
        const char* reason;
        const char* phrase;
    };
    const Case cases[] = {
        {"Clamshell Sleep", "the lid closed"},
        {"Idle Sleep", "it was idle"},
        {"Software Sleep", "it was put to sleep"},
        {"Power Button Sleep", "the power button"},
        {"Low Power Sleep", "the battery ran low"},
        {"Thermal Emergency Sleep", "it ran too hot"},
        // The reasons of the Linux power log.
        {"lid", "the lid closed"},
        {"idle", "it was idle"},
        {"power key", "the power button"},
        {"suspend key", "the sleep key"},
        {"suspend", "it was put to sleep"},
        {"hibernate", "it was put to sleep"},
        {"hybrid-sleep", "it was put to sleep"},
        {"suspend-then-hibernate", "it was put to sleep"},
        // Anything else in lower case, untranslated.
        {"Maintenance Sleep", "maintenance sleep"},
        {"LID", "lid"},
        {"ÉTÉ Sleep", "été sleep"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sleepReasonPhrase(c.reason), c.phrase) << c.reason;
    EXPECT_EQ(sleepBlockerHelp(SleepBlocker::Kind::display), "Keeps the display on");
    EXPECT_EQ(sleepBlockerHelp(SleepBlocker::Kind::idle), "Keeps the computer awake");
    EXPECT_EQ(sleepBlockerHelp(SleepBlocker::Kind::system), "Keeps the computer from sleeping");
}

PowerEvent powerEvent(Date date, PowerEvent::Kind kind, std::string reason) {
    PowerEvent event;
    event.date = date;
    event.kind = kind;
    event.reason = std::move(reason);
    return event;
}

// Follows one history through fresh, stale, forced and failed reads. The counters are compared
// after the steps because a read and an announced change are separate things: a read that finds
// the same sleeps announces nothing.
TEST(SleepHistory, ReadsWhenStaleAndTellsOnlyRealChanges) {
    auto clock = std::make_shared<ManualClock>(1000, Date::fromUnix(1'800'000'000));
    std::optional<std::vector<PowerEvent>> log = std::vector<PowerEvent>{};
    std::vector<Date> since;
    SleepHistory::Environment environment;
    environment.clock = clock;
    environment.threaded = false;
    // Refers to the log by reference, so assigning a new one changes what the next read returns.
    environment.readLog = [&](Date from, Date) {
        since.push_back(from);
        return log;
    };
    SleepHistory history(environment);
    int sessionChanges = 0, readableChanges = 0;
    QObject::connect(&history, &SleepHistory::sessionsChanged, [&] { ++sessionChanges; });
    QObject::connect(&history, &SleepHistory::isReadableChanged, [&] { ++readableChanges; });

    const Date start = clock->now().adding(-7200);
    log = std::vector<PowerEvent>{powerEvent(start, PowerEvent::Kind::sleep, "suspend"),
                                  powerEvent(start.adding(600), PowerEvent::Kind::wake, "")};
    history.refresh(false);
    ASSERT_EQ(history.reads(), 1);
    // Nothing has been read yet, so the unforced refresh reads, starting 172800 s or 48 hours
    // back.
    EXPECT_EQ(since[0], clock->now().adding(-172800));
    ASSERT_EQ(history.sessions().size(), 1u);
    EXPECT_EQ(sessionChanges, 1);
    EXPECT_TRUE(history.isReadable());

    // Shown again within 300 s: no read. At 300 s: a read, the same sleeps, no change told.
    clock->advance(299);
    // At an age of 299 s the last read still counts as fresh; one second more makes it stale.
    history.refresh(false);
    EXPECT_EQ(history.reads(), 1);
    clock->advance(1);
    history.refresh(false);
    EXPECT_EQ(history.reads(), 2);
    EXPECT_EQ(sessionChanges, 1);
    // Forced: read whatever the age.
    history.refresh(true);
    // No time has passed since the read before, so the force alone brings this one about.
    EXPECT_EQ(history.reads(), 3);

    // The log turns unreadable: no sleeps, not readable; and back.
    log.reset();
    clock->advance(300);
    history.refresh(false);
    EXPECT_TRUE(history.sessions().empty());
    EXPECT_FALSE(history.isReadable());
    // The one sleep known so far disappears, which is a real change and the second one announced.
    EXPECT_EQ(sessionChanges, 2);
    EXPECT_EQ(readableChanges, 1);
    EXPECT_EQ(history.readAt(), clock->now()) << "a failed read counts for the 300 s too";
    // The age is 0 s again, so an unreadable log is not tried anew on each unforced refresh.
    history.refresh(false);
    EXPECT_EQ(history.reads(), 4);
    // A log that is readable but empty is enough to make the history readable again.
    log = std::vector<PowerEvent>{};
    history.refresh(true);
    EXPECT_TRUE(history.isReadable());
    EXPECT_EQ(readableChanges, 2);
}

// Leaves threaded at its default, which reads on a worker; on the test's own thread the held read
// would block before the gate could open.
TEST(SleepHistory, ReadsOnAWorkerThreadOneReadAtATime) {
    std::atomic<int> reads = 0;
    // Holds the read on the worker until the test has asked again.
    test::Gate release;
    const auto readHeld = release.waiter();
    SleepHistory::Environment environment;
    environment.clock = std::make_shared<ManualClock>();
    environment.readLog = [&reads, readHeld](Date, Date) {
        ++reads;
        readHeld();
        // An empty optional stands for an unreadable log, hence the last expectation of this test.
        return std::optional<std::vector<PowerEvent>>();
    };
    SleepHistory history(environment);
    int finished = 0;
    QObject::connect(&history, &SleepHistory::readFinished, [&] { ++finished; });
    history.refresh(true);
    EXPECT_TRUE(history.isReading());
    // Even a forced request is dropped while a read is running, so the count stays at one.
    history.refresh(true);
    release.open();
    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(history.isReading());
    EXPECT_FALSE(history.isReadable());
}

} // namespace
} // namespace tavrick
