/*
 * Runs FanControl against a fake controller held in memory: which fans it accepts, how it reads
 * them, and how it takes them over and hands them back. A test builds a key list, wraps it in a
 * shared FakeSmcState, installs that with ScopedFakeSmc and then opens the control, so the fake
 * must be in place before open is called. The test keeps its own pointer to the state, through
 * which it changes bytes, injects failures and looks at the writes. Waits go to a recording
 * sleeper, so retry timing is checked without real delay.
 */
#include "FakeSmc.h"

#include "Fans/FanControl.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavrick;
using namespace tavrick::test;

namespace {

// Keys of one controllable fan: mode and target writable.
std::vector<FakeKey> fanKeys(int id, float minimum = 1200, float maximum = 5800, float actual = 2000,
                             const char* mode = "Md") {
    // The order matters to callers that edit the list by index: 0 is the mode, 1 the target, 2 the
    // minimum, 3 the maximum and 4 the actual speed. The target starts out equal to the actual
    // speed.
    const std::string f = "F" + std::to_string(id);
    return {ui8Key(f + mode, 0, 0xd4), fltKey(f + "Tg", actual, 0xd4), fltKey(f + "Mn", minimum),
            fltKey(f + "Mx", maximum), fltKey(f + "Ac", actual)};
}

std::shared_ptr<FakeSmcState> controller(std::vector<FakeKey> keys, int fans) {
    auto state = std::make_shared<FakeSmcState>();
    state->keys = std::move(keys);
    // The fan count is given separately from the keys, so a test can make FNum disagree with the
    // fans that are really there.
    state->keys.push_back(ui8Key("FNum", static_cast<std::uint8_t>(fans)));
    state->addKeyCount();
    return state;
}

std::vector<FakeKey> joined(std::initializer_list<std::vector<FakeKey>> parts) {
    std::vector<FakeKey> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Slept {
    std::vector<int> ms;
    FanControl::Sleeper sleeper() {
        // The callback holds a pointer to this object, so a Slept must stay in place and outlive
        // the control that uses it. The tests declare it before the control, which is therefore
        // destroyed first.
        return [this](std::chrono::milliseconds d) { ms.push_back(static_cast<int>(d.count())); };
    }
};

} // namespace

TEST(FanControlCreation, WhichFansQualify) {
    {
        ScopedFakeSmc fake(nullptr);
        EXPECT_EQ(FanControl::open(FileSystemRoot()), nullptr);
    }
    {
        auto state = controller(fanKeys(0), 0);
        ScopedFakeSmc fake(state);
        EXPECT_EQ(FanControl::open(FileSystemRoot()), nullptr) << "FNum 0";
        // Even when open returns null, the connections it opened must have been closed again.
        EXPECT_EQ(state->closed, state->opened);
    }
    {
        // FNum says 12: only numbers 0 to 9 are looked at.
        std::vector<FakeKey> keys;
        for (int i = 0; i < 12; ++i) {
            auto f = fanKeys(i);
            keys.insert(keys.end(), f.begin(), f.end());
        }
        auto state = controller(keys, 12);
        ScopedFakeSmc fake(state);
        auto control = FanControl::open(FileSystemRoot());
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->ids(), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
    {
        auto noMaximum = fanKeys(1);
        // Each of fans 1 to 5 has one defect that is enough to rule it out: no maximum, a mode two
        // bytes wide, a target or a mode with attributes 0x80 in place of 0xd4, and an actual
        // speed that is not a float. Fan 0 differs in the case of its mode key, which is accepted.
        noMaximum.erase(noMaximum.begin() + 3);
        auto wideMode = fanKeys(2);
        wideMode[0] = {"F2Md", "ui16", 2, 0xd4, {0, 0}};
        auto lockedTarget = fanKeys(3);
        lockedTarget[1].attributes = 0x80;
        auto lockedMode = fanKeys(4);
        lockedMode[0].attributes = 0x80;
        auto intActual = fanKeys(5);
        intActual[4] = {"F5Ac", "ui16", 2, 0x80, {0, 1}};
        auto state =
            controller(joined({fanKeys(0, 1200, 5800, 2000, "md"), noMaximum, wideMode, lockedTarget, lockedMode,
                               intActual}),
                       6);
        ScopedFakeSmc fake(state);
        auto control = FanControl::open(FileSystemRoot());
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->ids(), (std::vector<std::int64_t>{0})) << "only the fan with a lower-case mode key";
        EXPECT_EQ(fourCharText(control->keys().at(0).mode.key), "F0md");
    }
    {
        auto lockedTarget = fanKeys(0);
        lockedTarget[1].attributes = 0x80;
        auto state = controller(lockedTarget, 1);
        ScopedFakeSmc fake(state);
        EXPECT_EQ(FanControl::open(FileSystemRoot()), nullptr) << "no fan qualifies";
        EXPECT_EQ(state->closed, state->opened);
    }
}

TEST(FanControlReading, FansAndModes) {
    auto state = controller(joined({fanKeys(0), fanKeys(1, 1000, 4000, 1500)}), 2);
    ScopedFakeSmc fake(state);
    auto control = FanControl::open(FileSystemRoot());
    ASSERT_NE(control, nullptr);
    // Set after open, so the reads below show that the mode is fetched afresh and not remembered
    // from creation.
    state->find("F1Md")->bytes = {2};
    auto fans = control->fans();
    ASSERT_EQ(fans.size(), 2u);
    EXPECT_EQ(fans[0], (FanState{0, 1200, 5800, 2000, 2000, false}));
    EXPECT_EQ(fans[1], (FanState{1, 1000, 4000, 1500, 1500, true})) << "a mode of 2 counts as manual";
    EXPECT_EQ(control->mode(1), 2);
    EXPECT_FALSE(control->mode(7));
    EXPECT_FALSE(control->fan(7));

    // A limit that is not finite makes the fan unreadable, and fans() then leaves it out while
    // still returning the other one.
    state->find("F1Mx")->bytes = flt(std::numeric_limits<float>::infinity());
    EXPECT_FALSE(control->fan(1));
    EXPECT_EQ(control->fans().size(), 1u);
    // Without a mode there is no telling who drives the fan, so the whole fan reads as absent.
    state->find("F0Md")->readFails = true;
    EXPECT_FALSE(control->fan(0));
    EXPECT_FALSE(control->mode(0));
}

TEST(FanControlManual, ClampsWritesAndConfirms) {
    auto state = controller(fanKeys(0), 1);
    ScopedFakeSmc fake(state);
    Slept slept;
    auto control = FanControl::open(FileSystemRoot(), slept.sleeper());
    ASSERT_NE(control, nullptr);

    struct Case {
        double asked;
        float written;
        const char* note;
    };
    const Case cases[] = {
        {2400, 2400, "fan 0: mode \u2190 manual (ok), target \u2190 2400 (ok)"},
        {500, 1200, "fan 0: mode \u2190 manual (ok), target \u2190 1200 (ok)"},
        {9000, 5800, "fan 0: mode \u2190 manual (ok), target \u2190 5800 (ok)"},
        {2400.9, 2400.9f, "fan 0: mode \u2190 manual (ok), target \u2190 2400 (ok)"},
        {std::numeric_limits<double>::infinity(), 5800, "fan 0: mode \u2190 manual (ok), target \u2190 5800 (ok)"},
    };
    // The mode is written before the target. The request is clamped to 1200 to 5800, which also
    // turns infinity into 5800, and 2400.9 is written with its fraction although the note shows
    // 2400.
    for (const auto& c : cases) {
        state->writes.clear();
        EXPECT_TRUE(control->setManual(0, c.asked)) << c.asked;
        ASSERT_EQ(state->writes.size(), 2u);
        EXPECT_EQ(state->writes[0], (std::pair<std::string, SmcBytes>{"F0Md", {1}}));
        EXPECT_EQ(state->writes[1], (std::pair<std::string, SmcBytes>{"F0Tg", flt(c.written)}));
        EXPECT_EQ(control->takeNotes(), std::vector<std::string>{c.note});
    }
    EXPECT_TRUE(slept.ms.empty()) << "the mode read back at once";
    // takeNotes empties the list, so a second call returns nothing.
    EXPECT_TRUE(control->takeNotes().empty());
    EXPECT_FALSE(control->setManual(4, 2000));
    EXPECT_TRUE(control->takeNotes().empty()) << "an unknown fan adds no note";
}

TEST(FanControlManual, RefusedWriteAndStubbornMode) {
    // FNum is 2 but fan 0 has no keys, so the control holds fan 1 alone: a gap in the numbering
    // does not stop the search.
    auto state = controller(fanKeys(1), 2);
    ScopedFakeSmc fake(state);
    Slept slept;
    auto control = FanControl::open(FileSystemRoot(), slept.sleeper());
    ASSERT_NE(control, nullptr);

    // The target is refused: written anyway after the mode, no wait.
    state->onWrite = [](FakeKey& key, const SmcBytes& bytes) -> std::int32_t {
        // A write handler has to store the bytes itself. Returning without doing so is how these
        // tests model a controller that refuses or ignores a write.
        if (key.name == "F1Tg") return -1;
        key.bytes = bytes;
        return 0;
    };
    // The mode write succeeded before the target was refused. As the fan was automatic beforehand,
    // the mode is put back, or the fan would be held at a target nobody asked for.
    EXPECT_FALSE(control->setManual(1, 3000));
    EXPECT_EQ(control->takeNotes(),
              (std::vector<std::string>{"fan 1: mode \u2190 manual (ok), target \u2190 3000 (SMC 0xffffffff)",
                                        "fan 1: mode \u2190 automatic (ok), target not taken"}));
    EXPECT_TRUE(slept.ms.empty());
    EXPECT_EQ(state->find("F1Md")->bytes, SmcBytes{0}) << "the fan is as it was";
    // A fan already held keeps its hold and its old target.
    state->find("F1Md")->bytes = {1};
    state->writes.clear();
    // The fan was already manual, so the failure leaves the mode at 1 and no second note about
    // handing it back appears.
    EXPECT_FALSE(control->setManual(1, 3500));
    EXPECT_EQ(control->takeNotes(), std::vector<std::string>{
                                        "fan 1: mode \u2190 manual (ok), target \u2190 3500 (SMC 0xffffffff)"});
    EXPECT_EQ(state->find("F1Md")->bytes, SmcBytes{1});
    state->find("F1Md")->bytes = {0};

    // The controller takes both writes but the mode stays 0.
    state->onWrite = [](FakeKey& key, const SmcBytes& bytes) -> std::int32_t {
        if (key.name != "F1Md") key.bytes = bytes;
        return 0;
    };
    state->find("F1Md")->bytes = {0};
    EXPECT_FALSE(control->setManual(1, 3000));
    EXPECT_EQ(control->takeNotes(),
              (std::vector<std::string>{"fan 1: mode \u2190 manual (ok), target \u2190 3000 (ok)",
                                        "fan 1: mode still reads 0 after 500 ms"}));
    // Ten waits of 50 ms make up the 500 ms in the note. The refused writes above added none, so
    // the list holds this call's waits alone.
    EXPECT_EQ(slept.ms, std::vector<int>(10, 50));

    // A mode of 2 reads as manual but is not what was asked; the last read
    // fails.
    state->find("F1Md")->bytes = {2};
    int reads = 0;
    state->failRead = [&](const FakeKey& key) {
        // The fan read before writing, ten read-backs, then the note's read.
        return key.name == "F1Md" && ++reads == 12;
    };
    EXPECT_FALSE(control->setManual(1, 3000));
    auto notes = control->takeNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1], "fan 1: mode still reads ? after 500 ms");
}

TEST(FanControlManual, RefusesWhatMustNotReachTheFan) {
    // Fan 1 has its limits reversed and still passes open. The range is checked when a target is
    // set, before the first write, so that neither the mode nor the target is touched.
    auto state = controller(joined({fanKeys(0), fanKeys(1, 5800, 1200)}), 2);
    ScopedFakeSmc fake(state);
    Slept slept;
    auto control = FanControl::open(FileSystemRoot(), slept.sleeper());
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->setManual(0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(control->takeNotes(), std::vector<std::string>{"fan 0: target is not a number, nothing written"});
    EXPECT_FALSE(control->setManual(1, 3000));
    EXPECT_EQ(control->takeNotes(),
              std::vector<std::string>{"fan 1: minimum 5800 is not below maximum 1200, nothing written"});
    EXPECT_TRUE(state->writes.empty());
}

TEST(FanControlAutomatic, AttemptsAndNotes) {
    auto state = controller(joined({fanKeys(0), fanKeys(1)}), 2);
    ScopedFakeSmc fake(state);
    Slept slept;
    auto control = FanControl::open(FileSystemRoot(), slept.sleeper());
    ASSERT_NE(control, nullptr);
    state->find("F0Md")->bytes = {1};
    state->find("F1Md")->bytes = {1};

    // First attempt: accepted but ignored; the second takes.
    int modeWrites = 0;
    state->onWrite = [&](FakeKey& key, const SmcBytes& bytes) -> std::int32_t {
        // The counter moves just for fan 1's mode key, because the name is compared first. Its
        // first write reports success but stores nothing.
        if (key.name == "F1Md" && ++modeWrites == 1) return 0;
        key.bytes = bytes;
        return 0;
    };
    EXPECT_TRUE(control->setAutomatic(1));
    EXPECT_EQ(control->takeNotes(), (std::vector<std::string>{"fan 1: mode \u2190 automatic (ok), reads 1 (attempt 1)",
                                                              "fan 1: automatic on attempt 2"}));
    // The ignored write is polled ten times at 50 ms, then a pause of 100 ms comes before the
    // second attempt, whose mode reads back at once.
    EXPECT_EQ(slept.ms, (std::vector<int>{50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 100}));

    // First try succeeds: no note.
    slept.ms.clear();
    EXPECT_TRUE(control->setAutomatic(0));
    EXPECT_TRUE(control->takeNotes().empty());
    EXPECT_TRUE(slept.ms.empty());

    // Fan 1 never lets go; refused writes are not waited on.
    state->find("F1Md")->bytes = {1};
    state->onWrite = [&](FakeKey& key, const SmcBytes& bytes) -> std::int32_t {
        if (key.name == "F1Md") return 0x85;
        key.bytes = bytes;
        return 0;
    };
    slept.ms.clear();
    // The result lists the fans that did not let go. Fan 0 is handled too and stays out of the
    // list.
    EXPECT_EQ(control->setAllAutomatic(), std::vector<std::int64_t>{1});
    EXPECT_EQ(control->takeNotes(), (std::vector<std::string>{"fan 1: mode \u2190 automatic (SMC 0x85), reads 1 (attempt 1)",
                                                              "fan 1: mode \u2190 automatic (SMC 0x85), reads 1 (attempt 2)",
                                                              "fan 1: mode \u2190 automatic (SMC 0x85), reads 1 (attempt 3)"}));
    // A refused write skips the 50 ms polling, which leaves one pause of 100 ms for each of the
    // three attempts, including the last.
    EXPECT_EQ(slept.ms, (std::vector<int>{100, 100, 100}));
    EXPECT_TRUE(control->takeNotes().empty());
    EXPECT_FALSE(control->setAutomatic(5));
}

TEST(FanControl, DestroyingHandsNothingBack) {
    auto state = controller(fanKeys(0), 1);
    ScopedFakeSmc fake(state);
    {
        auto control = FanControl::open(FileSystemRoot(), [](std::chrono::milliseconds) {});
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->setManual(0, 3000));
    }
    // The mode is still manual once the control is gone, although its connections are closed.
    // Whoever takes a fan must call setAutomatic or setAllAutomatic before letting go of the
    // control.
    EXPECT_EQ(state->find("F0Md")->bytes, SmcBytes{1});
    EXPECT_EQ(state->closed, state->opened);
}
