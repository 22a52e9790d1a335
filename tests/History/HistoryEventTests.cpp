/*
 * Pins down how a HistoryEvent behaves as a value: its numeric kinds, its JSON form in both
 * directions, its id, its equality and hash, and the ordering done by sortedUniqueEvents. Three of
 * the tests run a table of cases and compare exact text, so a change in key order, number format
 * or error wording fails here. NaN recurs because it is unequal even to itself, which affects
 * equality, removal of repeats and sorting alike.
 */
#include "History/HistoryDay.h"
#include "Support/Json.h"
#include "History/HistoryEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;

TEST(HistoryEvent, KindsAreRawValuesOneToEighteen) {
    EXPECT_FALSE(HistoryEvent::kindFromRaw(0));
    EXPECT_FALSE(HistoryEvent::kindFromRaw(19));
    EXPECT_FALSE(HistoryEvent::kindFromRaw(255));
    EXPECT_EQ(HistoryEvent::kindFromRaw(1), Kind::appLaunched);
    EXPECT_EQ(HistoryEvent::kindFromRaw(18), Kind::tavrickQuit);
    // Raw values start at 1 and allKinds at index 0, hence raw - 1: raw 18 sits at index 17. Kinds
    // 3 and 4 are the two that are not notable.
    for (int raw = 1; raw <= 18; ++raw) {
        auto kind = HistoryEvent::kindFromRaw(static_cast<std::uint8_t>(raw));
        ASSERT_TRUE(kind);
        EXPECT_EQ(HistoryEvent::rawValue(*kind), raw);
        EXPECT_EQ(HistoryEvent::allKinds[static_cast<std::size_t>(raw - 1)], *kind);
        EXPECT_EQ(HistoryEvent(Date{}, *kind).isNotable(), raw != 3 && raw != 4);
    }
}

TEST(HistoryEvent, JsonWritesOnlyPresentFieldsInOrder) {
    struct Case {
        HistoryEvent event;
        const char* json;
    };
    // An absent field leaves out its key instead of writing null. Whole doubles are written
    // without fraction or exponent, so 9.5e7 becomes 95000000, while 700000000.5 keeps its half.
    const std::vector<Case> cases = {
        {HistoryEvent(Date{700000000.5}, Kind::slept), R"({"date":700000000.5,"kind":5})"},
        {HistoryEvent(Date{1}, Kind::processStarted, "make", "/usr/bin/make", std::nullopt, std::nullopt, std::nullopt,
                      4242),
         R"({"date":1,"kind":3,"subject":"make","detail":"/usr/bin/make","pid":4242})"},
        {HistoryEvent(Date{2}, Kind::speedTest, "eth0", std::nullopt, 9.5e7, 1.25e7, 3),
         R"({"date":2,"kind":14,"subject":"eth0","value":95000000,"extra":12500000,"count":3})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json::write(c.event.toJson()), c.json);
        EXPECT_EQ(HistoryEvent::fromJson(json::parse(c.json)), c.event);
    }
}

TEST(HistoryEvent, JsonDecodingRejectsWhatIsNotAnEvent) {
    struct Case {
        const char* json;
        const char* error; // nullptr: decodes
    };
    // A number has to fit its integer type before its meaning is checked: 256 does not fit a
    // UInt8, while 19 fits and then matches no kind. The pid 2147483648 is one past the largest
    // signed 32-bit value. A missing key is reported without the (at ...) suffix that the other
    // errors carry.
    const std::vector<Case> cases = {
        {R"({"kind":1})", "No value associated with key \"date\"."},
        {R"({"date":1})", "No value associated with key \"kind\"."},
        {R"({"date":1,"kind":0})", "Cannot initialize Kind from invalid UInt8 value 0 (at \"kind\")"},
        {R"({"date":1,"kind":19})", "Cannot initialize Kind from invalid UInt8 value 19 (at \"kind\")"},
        {R"({"date":1,"kind":256})", "Parsed JSON number <256> does not fit. (at \"kind\")"},
        {R"({"date":1,"kind":"slept"})", "Expected to decode an integer but found a string instead. (at \"kind\")"},
        {R"({"date":"now","kind":1})", "Expected to decode Double but found a string instead. (at \"date\")"},
        {R"({"date":1,"kind":1,"pid":2147483648})", "Parsed JSON number <2147483648> does not fit. (at \"pid\")"},
        {R"({"date":1,"kind":1,"count":1.5})", "Expected to decode an integer but found a number instead. (at \"count\")"},
        {R"({"date":1,"kind":1,"subject":null,"value":null,"other":[]})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A null counts as an absent field, and an unknown key is ignored.
        if (!c.error) {
            auto event = HistoryEvent::fromJson(json::parse(c.json));
            EXPECT_FALSE(event.subject);
            EXPECT_FALSE(event.value);
            continue;
        }
        try {
            HistoryEvent::fromJson(json::parse(c.json));
            // Reached when nothing was thrown. ADD_FAILURE records that and lets the remaining
            // cases run.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // NaN has no JSON form: the text is refused before it reaches the event.
    EXPECT_THROW(json::parse(R"({"date":NaN,"kind":1})"), DecodingError);
    // A value that is not finite cannot be written.
    EXPECT_THROW(json::write(HistoryEvent(Date{1}, Kind::alert, std::nullopt, std::nullopt, NAN).toJson()),
                 EncodingError);
}

TEST(HistoryEvent, IdJoinsUnixSecondsKindSubjectAndPid) {
    struct Case {
        HistoryEvent event;
        const char* id;
    };
    // A missing subject and an empty one both leave the third part empty, and a missing pid is
    // written as 0. Date{0} is the start of 2001 in UTC, which is 978307200 in Unix seconds.
    const std::vector<Case> cases = {
        // 2023-11-14 22:13:20 UTC: Unix 1700000000, a whole number.
        {HistoryEvent(Date::fromUnix(1700000000), Kind::appLaunched, "Mail", std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, 12),
         "1700000000.0|1|Mail|12"},
        {HistoryEvent(Date::fromUnix(1700000000.25), Kind::slept), "1700000000.25|5||0"},
        {HistoryEvent(Date{0}, Kind::tavrickQuit, ""), "978307200.0|18||0"},
        {HistoryEvent(Date::fromUnix(0), Kind::alert), "0.0|7||0"},
        {HistoryEvent(Date::fromUnix(-1.5), Kind::alert), "-1.5|7||0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.event.id(), c.id);
}

TEST(HistoryEvent, EqualityCoversEveryFieldAndNaNIsUnequal) {
    HistoryEvent a(Date{10}, Kind::appQuit, "Mail", "/usr/bin/mail", 1, 2, 3, 4);
    HistoryEvent b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.detail = "/other";
    EXPECT_NE(a, b);
    // The id leaves out detail, so two unequal events can share one id.
    EXPECT_EQ(a.id(), b.id());
    HistoryEvent nan(Date{10}, Kind::thermal, std::nullopt, std::nullopt, NAN);
    EXPECT_NE(nan, nan);
    HistoryEvent absent(Date{10}, Kind::thermal);
    HistoryEvent zero(Date{10}, Kind::thermal, std::nullopt, std::nullopt, 0.0);
    EXPECT_NE(absent, zero);
    HistoryEvent negativeZero(Date{10}, Kind::thermal, std::nullopt, std::nullopt, -0.0);
    EXPECT_EQ(zero, negativeZero);
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash over the raw bits would break
    // the rule that equal events hash alike.
    EXPECT_EQ(zero.hash(), negativeZero.hash());
}

TEST(HistoryEvent, SortedUniqueEventsOrdersByDateAndDropsRepeats) {
    HistoryEvent late(Date{20}, Kind::alert, "a");
    HistoryEvent early(Date{10}, Kind::alert, "b");
    HistoryEvent sameDateOther(Date{20}, Kind::alert, "c");
    HistoryEvent nan(Date{5}, Kind::thermal, std::nullopt, std::nullopt, NAN);
    EXPECT_EQ(sortedUniqueEvents({late, late, early}), (std::vector<HistoryEvent>{early, late}));
    // Equal dates keep their order.
    EXPECT_EQ(sortedUniqueEvents({sameDateOther, late, early}),
              (std::vector<HistoryEvent>{early, sameDateOther, late}));
    // Events that equal nothing are all kept.
    auto kept = sortedUniqueEvents({nan, nan});
    EXPECT_EQ(kept.size(), 2u);
    // A date that is not a number goes last instead of breaking the sort.
    HistoryEvent undated(Date{NAN}, Kind::alert);
    // A plain < is false both ways against NaN, so the undated event would seem level with both 10
    // and 20 although those two differ. A sort needs an order without such contradictions.
    auto ordered = sortedUniqueEvents({undated, late, early});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0], early);
    EXPECT_EQ(ordered[1], late);
    EXPECT_TRUE(std::isnan(ordered[2].date.sinceReferenceDate));
}

} // namespace
} // namespace tavrick
