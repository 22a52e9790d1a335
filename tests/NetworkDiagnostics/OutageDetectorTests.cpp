/*
 * Feeds OutageDetector sequences of ping results and checks the change that each one returns. A
 * Script holds the interval, the number of misses that make an outage and the steps; the
 * parameterised test plays the steps in order on one detector, because an answer depends on the
 * pings before it. The single tests after it cover lostSince, pings that do not count, copying and
 * the equality of changes, on which the other checks rest.
 */
#include "NetworkDiagnostics/OutageDetector.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavrick {

// Stands outside the unnamed namespace because GoogleTest finds it through the namespace of the
// printed type. A lost change carries a date, the other two a duration in seconds.
void PrintTo(const OutageDetector::Change& change, std::ostream* out) {
    switch (change.kind) {
    case OutageDetector::Change::Kind::lost:
        *out << "lost(since: " << change.since.sinceReferenceDate << ")";
        break;
    case OutageDetector::Change::Kind::back:
        *out << "back(after: " << change.after << ")";
        break;
    case OutageDetector::Change::Kind::interrupted:
        *out << "interrupted(after: " << change.after << ")";
        break;
    }
}

namespace {

using Change = OutageDetector::Change;

// A miss and an answer are pings that count. A quiet one is passed as answered but with the second
// flag false, so it does not count.
enum class Ping { miss, answer, quiet };

// An empty expected value means that the step must report no change.
struct Step {
    Ping ping;
    double at;
    std::optional<Change> expected;
};

// The number of misses is signed so that scripts can try zero and negative values, with which no
// outage is ever reported.
struct Script {
    std::string name;
    double interval;
    std::int64_t misses;
    std::vector<Step> steps;
};

// Keeps failure messages to the script's name instead of a dump of its contents.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

Date t(double seconds) { return Date{seconds}; }

// Scripted sequences of probe results, each with the changes written down by
// hand: times in seconds from an arbitrary start.
const std::vector<Script> scripts = {
    {"LostThenBack", 10, 3,
     {{Ping::miss, 0, {}},
      {Ping::miss, 10, {}},
      {Ping::miss, 20, Change::lost(t(0))},
      {Ping::miss, 30, {}},
      {Ping::answer, 35, Change::back(35)}}},
    {"InterruptedUsesLastMissPlusInterval", 10, 3,
     {{Ping::miss, 0, {}},
      {Ping::miss, 10, {}},
      {Ping::miss, 20, Change::lost(t(0))},
      {Ping::miss, 30, {}},
      {Ping::quiet, 40, Change::interrupted(40)}}},
    {"AnswerResetsCount", 10, 3,
     {{Ping::miss, 0, {}},
      {Ping::miss, 10, {}},
      {Ping::answer, 20, {}},
      {Ping::miss, 30, {}},
      {Ping::miss, 40, {}},
      {Ping::miss, 50, Change::lost(t(30))}}},
    {"QuietPingResetsCount", 10, 3,
     {{Ping::miss, 0, {}}, {Ping::miss, 10, {}}, {Ping::quiet, 20, {}}, {Ping::miss, 30, {}}}},
    {"NothingWithoutOutage", 10, 3, {{Ping::answer, 0, {}}, {Ping::quiet, 10, {}}, {Ping::answer, 20, {}}}},
    {"OneMissMakesOutage", 10, 1, {{Ping::miss, 7, Change::lost(t(7))}, {Ping::answer, 9, Change::back(2)}}},
    {"ZeroMissesNeverLost", 10, 0, {{Ping::miss, 0, {}}, {Ping::miss, 10, {}}, {Ping::miss, 20, {}}}},
    {"NegativeMissesNeverLost", 10, -2, {{Ping::miss, 0, {}}, {Ping::miss, 10, {}}, {Ping::answer, 20, {}}}},
    {"IrregularMissesDatedByInterval", 10, 3,
     {{Ping::miss, 0, {}}, {Ping::miss, 25, {}}, {Ping::miss, 26, Change::lost(t(6))}}},
    {"InterruptedRightAfterLost", 10, 3,
     {{Ping::miss, 0, {}},
      {Ping::miss, 10, {}},
      {Ping::miss, 20, Change::lost(t(0))},
      {Ping::quiet, 25, Change::interrupted(30)}}},
    {"SecondOutageAfterRecovery", 10, 2,
     {{Ping::miss, 0, {}},
      {Ping::miss, 10, Change::lost(t(0))},
      {Ping::answer, 20, Change::back(20)},
      {Ping::miss, 30, {}},
      {Ping::miss, 40, Change::lost(t(30))},
      {Ping::miss, 50, {}},
      {Ping::miss, 60, {}},
      {Ping::answer, 65, Change::back(35)}}},
    // Recovery ends the outage; misses after it start a new count, and an
    // outage that was interrupted does not report back.
    {"QuietAfterOutageThenAnswer", 10, 2,
     {{Ping::miss, 0, {}},
      {Ping::miss, 10, Change::lost(t(0))},
      {Ping::quiet, 15, Change::interrupted(20)},
      {Ping::answer, 20, {}},
      {Ping::miss, 30, {}},
      {Ping::answer, 40, {}}}},
};

class OutageDetectorScript : public ::testing::TestWithParam<Script> {};

// The dates follow from the interval. An outage starts at the completing miss less one interval
// for each earlier miss needed: with interval 10 and 3 misses, misses at 0, 25 and 26 give 26 - 20
// = 6. An answer reports the time since that start, so an outage from 30 answered at 65 gives 35.
// An interruption reckons to the last miss plus one interval, whatever the time of the quiet ping:
// from 0, with the last miss at 20 and a quiet ping at 25, it gives 30.
TEST_P(OutageDetectorScript, ReportsTheWrittenChanges) {
    const Script& script = GetParam();
    // One detector serves the whole script, since the count of misses and a running outage must
    // carry over from step to step.
    OutageDetector detector(script.interval, script.misses);
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        std::optional<Change> change;
        switch (step.ping) {
        case Ping::miss:
            change = detector.ping(false, t(step.at));
            break;
        case Ping::answer:
            change = detector.ping(true, t(step.at));
            break;
        case Ping::quiet:
            change = detector.ping(true, false, t(step.at));
            break;
        }
        // The step and its time go into the message because all steps share this one check.
        EXPECT_EQ(change, step.expected) << "step " << i << " at " << step.at;
    }
}

// Script names become test names, so they must be unique and made of characters that GoogleTest
// accepts, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Scripts, OutageDetectorScript, ::testing::ValuesIn(scripts),
                         [](const auto& info) { return info.param.name; });

TEST(OutageDetector, LostSinceFollowsTheOutage) {
    OutageDetector detector(10, 2);
    EXPECT_EQ(detector.interval(), 10);
    EXPECT_EQ(detector.misses(), 2);
    EXPECT_FALSE(detector.lostSince());
    detector.ping(false, t(100));
    EXPECT_FALSE(detector.lostSince());
    // The second miss completes the outage, which is dated 110 - 10 = 100, the time of the first
    // miss.
    detector.ping(false, t(110));
    ASSERT_TRUE(detector.lostSince());
    EXPECT_EQ(*detector.lostSince(), t(100));
    detector.ping(true, t(120));
    EXPECT_FALSE(detector.lostSince());
}

// If the ping at 0 counted as a miss, the one at 10 would already complete the two. Since it does
// not, the outage comes at 20 and starts at 20 - 10 = 10.
TEST(OutageDetector, UnansweredPingThatDoesNotCountIsNoMiss) {
    OutageDetector detector(10, 2);
    EXPECT_EQ(detector.ping(false, false, t(0)), std::nullopt);
    EXPECT_EQ(detector.ping(false, t(10)), std::nullopt);
    EXPECT_EQ(detector.ping(false, t(20)), Change::lost(t(10)));
}

TEST(OutageDetector, IsAValueThatCopiesItsState) {
    OutageDetector detector(10, 2);
    detector.ping(false, t(0));
    // The copy takes over the one miss counted so far, so a single further miss completes its
    // outage. The original must stay at one miss and then give the same change for the same ping,
    // which shows that the two share no state.
    OutageDetector copy = detector;
    EXPECT_EQ(copy.ping(false, t(10)), Change::lost(t(0)));
    EXPECT_FALSE(detector.lostSince());
    EXPECT_EQ(detector.ping(false, t(10)), Change::lost(t(0)));
}

TEST(OutageDetectorChange, EqualOnlyForTheSameCaseAndValue) {
    EXPECT_EQ(Change::back(5), Change::back(5));
    EXPECT_NE(Change::back(5), Change::back(6));
    // The same number in two different kinds must not compare equal, or a script could mistake an
    // interruption for a recovery.
    EXPECT_NE(Change::back(5), Change::interrupted(5));
    EXPECT_EQ(Change::lost(t(3)), Change::lost(t(3)));
    EXPECT_NE(Change::lost(t(3)), Change::lost(t(4)));
}

} // namespace
} // namespace tavrick
