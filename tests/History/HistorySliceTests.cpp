#include "History/GregorianCalendar.h"
#include "Support/Json.h"
#include "History/HistorySlice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>
#include <stop_token>

namespace tavrick {
namespace {

using Kind = HistoryEvent::Kind;

using test::utc;

// Days held in memory, served the way the archive serves them.
struct FakeArchive {
    std::map<Date, HistoryDay> days;
    int hoursRead = 0;
    int daysRead = 0;

    HistoryDay& dayOf(Date date) {
        const Date start = HistoryDay::startOf(date);
        return days.try_emplace(start, HistoryDay(start)).first->second;
    }
    void value(const Metric& metric, Date minute, double mean, double max) {
        HistoryDay& day = dayOf(minute);
        day.values[metric][HistoryDay::minuteOf(minute, day.start)] = MinuteValue{mean, max};
    }
    HistorySlice::Source source() {
        HistorySlice::Source source;
        source.dayStarts = [this](Date from, Date to) {
            std::vector<Date> out;
            for (const auto& [start, day] : days)
                if (HistoryDay::startOf(from) <= start && start <= to) out.push_back(start);
            return out;
        };
        source.day = [this](Date start) -> std::shared_ptr<const HistoryDay> {
            ++daysRead;
            auto it = days.find(start);
            if (it == days.end()) return nullptr;
            return std::make_shared<const HistoryDay>(it->second);
        };
        source.hours = [this](Date start) -> std::shared_ptr<const HistoryHours> {
            ++hoursRead;
            auto it = days.find(start);
            if (it == days.end()) return nullptr;
            return std::make_shared<const HistoryHours>(it->second.hours());
        };
        return source;
    }
};

std::vector<Date> dates(const std::vector<HistoryPoint>& points) {
    std::vector<Date> out;
    for (const auto& point : points) out.push_back(point.date);
    return out;
}

TEST(HistorySlice, StepForASpan) {
    struct Case {
        double span;
        double step;
    };
    const std::vector<Case> cases = {
        {3600, 60},
        {129600, 60},      // exactly 36 hours
        {129601, 300},     // one second more
        {300 * 1100, 300}, // exactly 1100 buckets of 300 s
        {300 * 1100 + 1, 600},
        {3600 * 1100, 3600},
        {21600 * 1100, 21600}, // exactly 1100 buckets of 21600 s
        {21600 * 1100 + 1, 86400},
        {400 * 86400.0, 86400},
    };
    for (const auto& c : cases) EXPECT_EQ(HistorySlice::stepFor(c.span), c.step) << c.span;
}

TEST(HistorySlice, CalendarStepsAreThoseFromThreeHoursToADayThatDivideADay) {
    for (double step : {10800.0, 14400.0, 17280.0, 21600.0, 28800.0, 43200.0, 86400.0})
        EXPECT_TRUE(HistorySlice::isCalendarStep(step)) << step;
    for (double step : {60.0, 300.0, 3600.0, 7200.0, 9000.0, 10801.0, 36000.0, 172800.0})
        EXPECT_FALSE(HistorySlice::isCalendarStep(step)) << step;
}

TEST(GregorianCalendar, LocalDayStartsFollowTheZone) {
    struct Case {
        const char* zone;
        Date date;
        Date start;
    };
    const std::vector<Case> cases = {
        {"Europe/Berlin", utc(2025, 3, 30, 12), utc(2025, 3, 29, 23)},     // CET midnight
        {"Europe/Berlin", utc(2025, 3, 30, 22, 30), utc(2025, 3, 30, 22)}, // CEST midnight
        {"Europe/Berlin", utc(2025, 10, 26, 12), utc(2025, 10, 25, 22)},
        {"UTC", utc(2025, 3, 7, 23, 59, 59), utc(2025, 3, 7)},
        // A day whose midnight was skipped starts at 01:00.
        {"America/Sao_Paulo", utc(2018, 11, 4, 12), utc(2018, 11, 4, 3)},
        // After a fold at midnight the day starts at the one 00:00.
        {"America/Sao_Paulo", utc(2019, 2, 17, 12), utc(2019, 2, 17, 3)},
        {"America/Sao_Paulo", utc(2019, 2, 16, 12), utc(2019, 2, 16, 2)},
    };
    for (const auto& c : cases) {
        GregorianCalendar calendar(c.zone);
        EXPECT_EQ(calendar.timeZone(), c.zone);
        EXPECT_EQ(calendar.startOfDay(c.date), c.start) << c.zone << " " << c.date.unixSeconds();
    }
    EXPECT_FALSE(GregorianCalendar::isKnownTimeZone("Mars/Olympus_Mons"));
    EXPECT_TRUE(GregorianCalendar::isKnownTimeZone("Europe/Helsinki"));
}

TEST(HistorySlice, CalendarBoundariesAroundDaylightSavingChanges) {
    struct Case {
        const char* name;
        const char* zone;
        double step;
        Date from;
        Date to;
        std::vector<Date> boundaries;
    };
    const std::vector<Case> cases = {
        // Berlin springs from 02:00 to 03:00: 03:00 exists and the first
        // bucket is two hours long; the day has 23 hours.
        {"Berlin spring",
         "Europe/Berlin",
         10800,
         utc(2025, 3, 30, 6),
         utc(2025, 3, 30, 7),
         {utc(2025, 3, 29, 23), utc(2025, 3, 30, 1), utc(2025, 3, 30, 4), utc(2025, 3, 30, 7), utc(2025, 3, 30, 10),
          utc(2025, 3, 30, 13), utc(2025, 3, 30, 16), utc(2025, 3, 30, 19), utc(2025, 3, 30, 22)}},
        // Berlin falls back from 03:00 to 02:00: 03:00 comes once, after the
        // repeated hour, so the first bucket has four hours; the day 25.
        {"Berlin autumn",
         "Europe/Berlin",
         10800,
         utc(2025, 10, 26, 12),
         utc(2025, 10, 26, 13),
         {utc(2025, 10, 25, 22), utc(2025, 10, 26, 2), utc(2025, 10, 26, 5), utc(2025, 10, 26, 8),
          utc(2025, 10, 26, 11), utc(2025, 10, 26, 14), utc(2025, 10, 26, 17), utc(2025, 10, 26, 20),
          utc(2025, 10, 26, 23)}},
        // Helsinki jumps from 03:00 to 04:00: the skipped 03:00 moves to
        // 04:00, so the first bucket runs from 00:00 to 04:00 wall-clock.
        {"Helsinki spring",
         "Europe/Helsinki",
         10800,
         utc(2025, 3, 30, 0),
         utc(2025, 3, 30, 0, 0, 1),
         {utc(2025, 3, 29, 22), utc(2025, 3, 30, 1), utc(2025, 3, 30, 3), utc(2025, 3, 30, 6), utc(2025, 3, 30, 9),
          utc(2025, 3, 30, 12), utc(2025, 3, 30, 15), utc(2025, 3, 30, 18), utc(2025, 3, 30, 21)}},
        // Helsinki repeats 03:00-04:00: the first 03:00 (EEST, 00:00 UTC) counts.
        {"Helsinki autumn",
         "Europe/Helsinki",
         10800,
         utc(2025, 10, 26, 2),
         utc(2025, 10, 26, 3),
         {utc(2025, 10, 25, 21), utc(2025, 10, 26, 0), utc(2025, 10, 26, 4), utc(2025, 10, 26, 7),
          utc(2025, 10, 26, 10), utc(2025, 10, 26, 13), utc(2025, 10, 26, 16), utc(2025, 10, 26, 19),
          utc(2025, 10, 26, 22)}},
        // 17280 s gives hours 4, 8, ... (the whole part of 4.8).
        {"four-hour",
         "UTC",
         17280,
         utc(2025, 3, 7, 5),
         utc(2025, 3, 7, 6),
         {utc(2025, 3, 7), utc(2025, 3, 7, 4), utc(2025, 3, 7, 8), utc(2025, 3, 7, 12), utc(2025, 3, 7, 16),
          utc(2025, 3, 7, 20), utc(2025, 3, 8)}},
        // A day step over three days ending on a day start: just the midnights.
        {"days",
         "Europe/Berlin",
         86400,
         utc(2025, 3, 29, 12),
         utc(2025, 3, 31, 22),
         {utc(2025, 3, 28, 23), utc(2025, 3, 29, 23), utc(2025, 3, 30, 22), utc(2025, 3, 31, 22)}},
    };
    for (const auto& c : cases) {
        GregorianCalendar calendar(c.zone);
        EXPECT_EQ(HistorySlice::calendarBoundaries(c.from, c.to, calendar, c.step), c.boundaries) << c.name;
    }
}

TEST(HistorySlice, BucketContainingADate) {
    GregorianCalendar berlin("Europe/Berlin");
    // A day bucket on the short day.
    EXPECT_EQ(HistorySlice::bucket(utc(2025, 3, 30, 12), 86400, berlin),
              (DateInterval{utc(2025, 3, 29, 23), utc(2025, 3, 30, 22)}));
    // A three-hour bucket on the long day holds the repeated hour.
    const auto longBucket = HistorySlice::bucket(utc(2025, 10, 26, 1, 30), 10800, berlin);
    EXPECT_EQ(longBucket, (DateInterval{utc(2025, 10, 25, 22), utc(2025, 10, 26, 2)}));
    EXPECT_EQ(longBucket.duration(), 4 * 3600);
    // 7200 is an epoch step: UTC two-hour buckets whatever the zone.
    EXPECT_EQ(HistorySlice::bucket(utc(2025, 3, 30, 3, 10), 7200, berlin),
              (DateInterval{utc(2025, 3, 30, 2), utc(2025, 3, 30, 4)}));
    // 14400 is a calendar step: local 00:00, 04:00, ...
    EXPECT_EQ(HistorySlice::bucket(utc(2025, 7, 1, 3), 14400, berlin),
              (DateInterval{utc(2025, 7, 1, 2), utc(2025, 7, 1, 6)}));
}

TEST(HistorySlice, MinuteBucketsStartBeforeFromButEventsAndFlowsDoNot) {
    FakeArchive archive;
    const Metric cpu = Metric::cpuUser();
    for (int minute = 0; minute < 60; ++minute) archive.value(cpu, utc(2025, 3, 7, 10, minute), minute, minute + 100);
    HistoryDay& day = archive.dayOf(utc(2025, 3, 7));
    day.events = {HistoryEvent(utc(2025, 3, 7, 10, 5), Kind::appLaunched, "Early"),
                  HistoryEvent(utc(2025, 3, 7, 10, 7), Kind::appLaunched, "OnTime"),
                  HistoryEvent(utc(2025, 3, 7, 11), Kind::appLaunched, "AtTheEnd")};
    day.connections[10 * 60 + 6] = {ConnectionFlow{"App", "10.0.0.1", 443, std::nullopt, 1, 1}};
    day.connections[10 * 60 + 7] = {ConnectionFlow{"App", "10.0.0.2", 443, std::nullopt, 5, 5}};

    const auto slice =
        HistorySlice::make(utc(2025, 3, 7, 10, 7), utc(2025, 3, 7, 11), 600, "Europe/Berlin", archive.source());
    EXPECT_EQ(slice.start, utc(2025, 3, 7, 10, 7));
    EXPECT_EQ(slice.step, 600);
    const auto& points = slice.values.at(cpu);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(dates(points),
              (std::vector<Date>{utc(2025, 3, 7, 10, 5), utc(2025, 3, 7, 10, 15), utc(2025, 3, 7, 10, 25),
                                 utc(2025, 3, 7, 10, 35), utc(2025, 3, 7, 10, 45), utc(2025, 3, 7, 10, 55)}));
    // The first bucket holds minutes 0 to 9: mean 4.5, largest max 109.
    EXPECT_DOUBLE_EQ(points[0].value, 4.5);
    EXPECT_DOUBLE_EQ(slice.maxima.at(cpu)[0].value, 109);
    EXPECT_DOUBLE_EQ(points[5].value, 54.5);
    ASSERT_EQ(slice.events.size(), 1u);
    EXPECT_EQ(slice.events[0].subject, "OnTime");
    ASSERT_EQ(slice.connections.size(), 1u);
    EXPECT_EQ(slice.connections[0].address, "10.0.0.2");
    EXPECT_EQ(archive.hoursRead, 0);
}

TEST(HistorySlice, ProcessEventsOnlyAtTheFinestStep) {
    FakeArchive archive;
    archive.dayOf(utc(2025, 3, 7)).events = {HistoryEvent(utc(2025, 3, 7, 10), Kind::processStarted, "make"),
                                             HistoryEvent(utc(2025, 3, 7, 10, 1), Kind::slept)};
    struct Case {
        double step;
        double used;
        std::size_t events;
    };
    for (const auto& c : std::vector<Case>{{30, 60, 2}, {60, 60, 2}, {300, 300, 1}}) {
        const auto slice = HistorySlice::make(utc(2025, 3, 7), utc(2025, 3, 8), c.step, "UTC", archive.source());
        EXPECT_EQ(slice.step, c.used);
        EXPECT_EQ(slice.events.size(), c.events) << c.step;
    }
}

// Hour values by UTC day, for the day-step checks below.
void fillHours(FakeArchive& archive, Date firstDay, const std::vector<double>& perDay) {
    for (std::size_t d = 0; d < perDay.size(); ++d)
        for (int hour = 0; hour < 24; ++hour)
            archive.value(Metric::gpu(), firstDay.adding(d * 86400.0 + hour * 3600.0), perDay[d], perDay[d] + 1);
}

TEST(HistorySlice, DaysAcrossTheSpringChangeInBerlin) {
    FakeArchive archive;
    // UTC days 2025-03-28 ... 03-31 hold 2, 1, 3, 5 in every hour (one
    // minute per hour: an hour's value is the mean of its minutes).
    fillHours(archive, utc(2025, 3, 28), {2, 1, 3, 5});
    const auto slice =
        HistorySlice::make(utc(2025, 3, 29, 12), utc(2025, 3, 31, 22), 86400, "Europe/Berlin", archive.source());
    const auto& points = slice.values.at(Metric::gpu());
    ASSERT_EQ(points.size(), 3u);
    // Local days begin at 23:00 UTC (CET) and, after the change, at 22:00 UTC;
    // points sit 12 hours after the bucket start, whatever its length.
    EXPECT_EQ(dates(points), (std::vector<Date>{utc(2025, 3, 29, 11), utc(2025, 3, 30, 11), utc(2025, 3, 31, 10)}));
    // 29 March: 23:00 UTC of the 28th (2) and 23 hours of the 29th (1).
    EXPECT_DOUBLE_EQ(points[0].value, (2 + 23 * 1) / 24.0);
    // 30 March, 23 hours long: one hour of the 29th (1) and 22 of the 30th (3).
    EXPECT_DOUBLE_EQ(points[1].value, (1 + 22 * 3) / 23.0);
    // 31 March: two hours of the 30th (3) and 22 of the 31st (5).
    EXPECT_DOUBLE_EQ(points[2].value, (2 * 3 + 22 * 5) / 24.0);
    EXPECT_DOUBLE_EQ(slice.maxima.at(Metric::gpu())[1].value, 4);
    EXPECT_EQ(archive.daysRead, 0);
}

TEST(HistorySlice, AWeekAcrossTheAutumnChangeInBerlin) {
    FakeArchive archive;
    // UTC days 2025-10-20 ... 10-27 hold 1, 2, ..., 8.
    fillHours(archive, utc(2025, 10, 20), {1, 2, 3, 4, 5, 6, 7, 8});
    // Monday 20 October to Monday 27 October, local midnights.
    const auto slice =
        HistorySlice::make(utc(2025, 10, 19, 22), utc(2025, 10, 26, 23), 86400, "Europe/Berlin", archive.source());
    const auto& points = slice.values.at(Metric::gpu());
    // The first bucket (local 20 October, from 22:00 UTC on the 19th) has no
    // data for its first two hours; all seven days have points.
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points[0].date, utc(2025, 10, 20, 10));
    EXPECT_DOUBLE_EQ(points[0].value, (22 * 1) / 22.0);
    // 21 October: 2 hours of the 20th (1), 22 of the 21st (2).
    EXPECT_DOUBLE_EQ(points[1].value, (2 * 1 + 22 * 2) / 24.0);
    // 26 October is 25 hours long: 2 hours of the 25th (6), 23 of the 26th (7).
    EXPECT_EQ(points[6].date, utc(2025, 10, 26, 10));
    EXPECT_DOUBLE_EQ(points[6].value, (2 * 6 + 23 * 7) / 25.0);
    // The 27th lies past the end.
    EXPECT_EQ(slice.maxima.at(Metric::gpu()).back().value, 8);
}

TEST(HistorySlice, ThreeHourBucketsOnTheShortDayInBerlin) {
    FakeArchive archive;
    // Hour k of 30 March UTC holds k.
    for (int hour = 0; hour < 24; ++hour) archive.value(Metric::gpu(), utc(2025, 3, 30, hour), hour, hour);
    archive.value(Metric::gpu(), utc(2025, 3, 29, 23), 100, 100);
    const auto slice =
        HistorySlice::make(utc(2025, 3, 29, 23), utc(2025, 3, 30, 22), 10800, "Europe/Berlin", archive.source());
    const auto& points = slice.values.at(Metric::gpu());
    ASSERT_EQ(points.size(), 8u);
    // 00:00-03:00 local is 23:00-01:00 UTC: 100 and 0.
    EXPECT_EQ(points[0].date, utc(2025, 3, 30, 0, 30));
    EXPECT_DOUBLE_EQ(points[0].value, 50);
    // 03:00-06:00 local is 01:00-04:00 UTC: 1, 2, 3.
    EXPECT_EQ(points[1].date, utc(2025, 3, 30, 2, 30));
    EXPECT_DOUBLE_EQ(points[1].value, 2);
    // 21:00-24:00 local is 19:00-22:00 UTC: 19, 20, 21.
    EXPECT_DOUBLE_EQ(points[7].value, 20);
}

TEST(HistorySlice, DayStepInAFixedZoneStartsAtLocalMidnight) {
    FakeArchive archive;
    fillHours(archive, utc(2025, 3, 7), {1, 1});
    const auto slice =
        HistorySlice::make(utc(2025, 3, 7, 22), utc(2025, 3, 8, 22), 86400, "Etc/GMT-2", archive.source());
    const auto& points = slice.values.at(Metric::gpu());
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].date, utc(2025, 3, 8, 10));
}

TEST(HistorySlice, FlowsOfALongSpanAddUpAsAllAtOnce) {
    FakeArchive archive;
    // Over 40 days, flows that recur (by app, address and port), some with
    // their host only later, some with counts that count as nothing, and
    // more distinct flows than the slice keeps.
    std::vector<ConnectionFlow> all;
    const Date first = utc(2025, 1, 1);
    for (int d = 0; d < 40; ++d) {
        HistoryDay& day = archive.dayOf(first.adding(d * 86400.0));
        for (int minute = 0; minute < 1440; minute += 240) {
            std::vector<ConnectionFlow> list;
            for (int i = 0; i < 4; ++i) {
                const int n = d * 7 + minute / 240 + i * 131;
                ConnectionFlow flow{"App" + std::to_string(n % 5), "198.51.100." + std::to_string(n % 181),
                                    static_cast<std::uint16_t>(n % 3 == 0 ? 0 : 443),
                                    n % 4 == 0 ? std::nullopt : std::optional<std::string>("h" + std::to_string(n)),
                                    n % 17 == 0 ? std::nan("") : double(n % 1000), n % 19 == 0 ? -5.0 : 1.0 + n % 7};
                if (n % 3 == 0) flow.port.reset();
                list.push_back(flow);
            }
            for (const auto& flow : list) all.push_back(flow);
            day.connections[minute] = list;
        }
    }
    for (double step : {3600.0, 86400.0, 60.0}) {
        const auto slice = HistorySlice::make(first, first.adding(40 * 86400.0), step, "UTC", archive.source());
        const auto expected = ConnectionFlow::adding(all, HistorySlice::connectionsKept);
        ASSERT_EQ(slice.connections.size(), expected.size()) << step;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(slice.connections[i].toJson(), expected[i].toJson()) << step << " " << i;
    }
}

TEST(HistorySlice, AMonthAndAYear) {
    FakeArchive archive;
    // One value in the first hour of every UTC day of 2024, equal to the day
    // of the month.
    for (Date day = utc(2024, 1, 1); day < utc(2025, 1, 1); day = day.adding(86400)) {
        std::time_t seconds = static_cast<std::time_t>(day.unixSeconds());
        std::tm fields{};
        ::gmtime_r(&seconds, &fields);
        archive.value(Metric::gpu(), day, fields.tm_mday, fields.tm_mday);
    }
    // February 2024 at a day step in UTC: 29 buckets, the means of their day.
    const auto month = HistorySlice::make(utc(2024, 2, 1), utc(2024, 3, 1), 86400, "UTC", archive.source());
    const auto& days = month.values.at(Metric::gpu());
    ASSERT_EQ(days.size(), 29u);
    EXPECT_EQ(days.front().date, utc(2024, 2, 1, 12));
    EXPECT_DOUBLE_EQ(days.back().value, 29);
    // The year at 21600 s (the step for a year is a day; 6 hours shows the
    // calendar buckets too): one point per day, in the bucket 00:00-06:00.
    const auto year = HistorySlice::make(utc(2024, 1, 1), utc(2025, 1, 1), 21600, "UTC", archive.source());
    const auto& quarters = year.values.at(Metric::gpu());
    ASSERT_EQ(quarters.size(), 366u);
    EXPECT_EQ(quarters[0].date, utc(2024, 1, 1, 3));
    EXPECT_DOUBLE_EQ(quarters[59].value, 29); // 29 February
    EXPECT_EQ(HistorySlice::stepFor(366 * 86400.0), 86400);
}

TEST(HistorySlice, CulpritsPerBucketAndTotals) {
    FakeArchive archive;
    HistoryDay& day = archive.dayOf(utc(2025, 3, 7));
    for (int minute = 0; minute < 120; ++minute) {
        MinuteCulprits record(utc(2025, 3, 7, 10, minute));
        record.cpu = {{"Compiler", 0.5}};
        record.memory = {{"Compiler", 1e9 + minute}};
        record.energy = {{"Compiler", 60}};
        record.network = {{"Browser", 1000}};
        day.culprits[10 * 60 + minute] = record;
    }
    day.paths = {{"Compiler", "/usr/bin/cc"}, {"Other", "/x"}};
    const auto slice = HistorySlice::make(utc(2025, 3, 7, 10), utc(2025, 3, 7, 12), 3600, "UTC", archive.source());
    ASSERT_EQ(slice.culprits.size(), 2u);
    EXPECT_EQ(slice.culprits[0].date, utc(2025, 3, 7, 10));
    EXPECT_EQ(slice.culprits[0].minutes, 60);
    EXPECT_DOUBLE_EQ(slice.culprits[0].apps.cpu[0].value, 30);

    // Per minute inside a bucket: cpu divided by its minutes, memory as is.
    const auto at = slice.culpritsAt(utc(2025, 3, 7, 10, 30));
    ASSERT_TRUE(at);
    EXPECT_DOUBLE_EQ(at->cpu[0].value, 0.5);
    EXPECT_DOUBLE_EQ(at->memory[0].value, 1e9 + 59);
    EXPECT_FALSE(slice.culpritsAt(utc(2025, 3, 7, 9, 59)));
    EXPECT_TRUE(slice.culpritsAt(utc(2025, 3, 7, 11, 59, 59)));
    EXPECT_FALSE(slice.culpritsAt(utc(2025, 3, 7, 12)));

    const auto cpu = slice.totals(CulpritKind::cpu);
    EXPECT_EQ(cpu.minutes, 120);
    EXPECT_DOUBLE_EQ(cpu.culprits.at(0).value, 0.5);                                 // 60 core-minutes over 120 minutes
    EXPECT_DOUBLE_EQ(slice.totals(CulpritKind::energy).culprits.at(0).value, 120.0); // 7200 W-minutes = 120 Wh
    EXPECT_DOUBLE_EQ(slice.totals(CulpritKind::network).culprits.at(0).value, 120 * 1000 * 60.0);
    EXPECT_DOUBLE_EQ(slice.totals(CulpritKind::memory).culprits.at(0).value, 1e9 + 119);
    // Bounds select buckets by their start.
    const auto second = slice.totals(CulpritKind::cpu, utc(2025, 3, 7, 11), std::nullopt);
    EXPECT_EQ(second.minutes, 60);
    EXPECT_TRUE(slice.totals(CulpritKind::disk).culprits.empty());
}

TEST(HistorySlice, TotalsAndPerMinuteValuesOfSingleEntries) {
    HistorySlice slice(utc(2025, 3, 7), utc(2025, 3, 8), 3600);
    MinuteCulprits apps(utc(2025, 3, 7, 1));
    apps.cpu = {{"A", 30}};
    apps.memory = {{"A", 2e9}};
    apps.energy = {{"A", 60}};
    apps.network = {{"A", 1000}};
    slice.culprits = {HourCulprits(utc(2025, 3, 7, 1), 60, apps)};
    const auto at = slice.culpritsAt(utc(2025, 3, 7, 1, 20));
    ASSERT_TRUE(at);
    EXPECT_DOUBLE_EQ(at->cpu[0].value, 0.5);
    EXPECT_DOUBLE_EQ(at->memory[0].value, 2e9);
    EXPECT_DOUBLE_EQ(slice.totals(CulpritKind::energy).culprits[0].value, 1.0);
    EXPECT_DOUBLE_EQ(slice.totals(CulpritKind::network).culprits[0].value, 60000);
}

TEST(HistorySlice, CombiningKeepsTheTenLargest) {
    std::vector<HourCulprits> records;
    for (int r = 0; r < 2; ++r) {
        MinuteCulprits apps(utc(2025, 3, 7, r));
        for (int i = 0; i < 12; ++i) apps.cpu.push_back({"App" + std::to_string(i), double(i)});
        apps.memory = {{"Big", r == 0 ? 300.0 : 200.0}};
        records.emplace_back(utc(2025, 3, 7, r), 60, apps);
    }
    const auto combined = combiningHourCulprits(records, utc(2025, 3, 7));
    EXPECT_EQ(combined.date, utc(2025, 3, 7));
    EXPECT_EQ(combined.apps.date, utc(2025, 3, 7));
    EXPECT_EQ(combined.minutes, 120);
    ASSERT_EQ(combined.apps.cpu.size(), 10u);
    EXPECT_EQ(combined.apps.cpu.front(), (Culprit{"App11", 22}));
    EXPECT_EQ(combined.apps.cpu.back(), (Culprit{"App2", 4}));
    EXPECT_EQ(combined.apps.memory, (std::vector<Culprit>{{"Big", 300}}));
}

TEST(HistorySlice, CombiningRanksTheSameWhateverTheOrderOfTheRecords) {
    // Twenty apps of one value, a name spelled two canonically equal ways
    // with one value (equal names to the ranking), and an app without a
    // number; spread over three records.
    const std::string composed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    std::vector<HourCulprits> records;
    for (int r = 0; r < 3; ++r) {
        MinuteCulprits apps(utc(2025, 3, 7, r));
        for (int i = 19 - r; i >= 0; i -= 3) apps.cpu.push_back({"App" + std::to_string(10 + i), 1});
        if (r == 1) apps.cpu.push_back({composed, 5});
        if (r == 2) apps.cpu.push_back({decomposed, 5});
        if (r == 0) apps.cpu.push_back({"Zed", std::nan("")});
        records.emplace_back(utc(2025, 3, 7, r), 60, apps);
    }
    const auto first = combiningHourCulprits(records, utc(2025, 3, 7)).apps.cpu;
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ((std::set<std::string>{first[0].name, first[1].name}), (std::set<std::string>{composed, decomposed}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(first[static_cast<std::size_t>(i) + 2], (Culprit{"App" + std::to_string(10 + i), 1})) << i;
    // The records in other orders rank the same, the two spellings included.
    const std::vector<std::vector<int>> orders = {{2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    for (const auto& order : orders) {
        std::vector<HourCulprits> ordered;
        for (int r : order) ordered.push_back(records[static_cast<std::size_t>(r)]);
        EXPECT_EQ(combiningHourCulprits(ordered, utc(2025, 3, 7)).apps.cpu, first) << order[0] << order[1] << order[2];
    }
}

TEST(HistorySlice, EmptyArchiveAndBadRequests) {
    FakeArchive archive;
    const auto empty = HistorySlice::make(utc(2025, 3, 7), utc(2025, 3, 14), 3600, "UTC", archive.source());
    EXPECT_EQ(empty, HistorySlice(utc(2025, 3, 7), utc(2025, 3, 14), 3600));

    archive.value(Metric::gpu(), utc(2025, 3, 7, 1), 1, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // A step that is not a number counts as a minute; dates that are not
    // finite give no data rather than an endless walk over days.
    EXPECT_EQ(HistorySlice::make(utc(2025, 3, 7), utc(2025, 3, 8), nan, "UTC", archive.source()).step, 60);
    EXPECT_TRUE(HistorySlice::make(utc(2025, 3, 7), Date{infinity}, 86400, "UTC", archive.source()).values.empty());
    // An enormous span at a calendar step still ends.
    const auto wide = HistorySlice::make(utc(2025, 3, 7), Date{1e15}, 86400, "Europe/Berlin", archive.source());
    EXPECT_EQ(wide.values.at(Metric::gpu()).size(), 1u);
}

TEST(HistorySlice, StopsReadingDaysWhenAsked) {
    FakeArchive archive;
    fillHours(archive, utc(2025, 3, 1), {1, 2, 3, 4});
    std::stop_source stop;
    auto source = archive.source();
    auto day = source.day;
    source.day = [&](Date start) {
        stop.request_stop();
        return day(start);
    };
    const auto slice = HistorySlice::make(utc(2025, 3, 1), utc(2025, 3, 5), 600, "UTC", source, stop.get_token());
    EXPECT_EQ(archive.daysRead, 1);
    EXPECT_FALSE(slice.values.empty());
}

TEST(HistorySlice, JsonRoundTripAndShape) {
    HistorySlice slice(Date{700000000}, Date{700086400}, 3600);
    slice.values[Metric::cluster("P")] = {{Date{700001800}, 0.25}};
    slice.maxima[Metric::cluster("P")] = {{Date{700001800}, 0.5}};
    slice.culprits = {HourCulprits(Date{700000000}, 60, MinuteCulprits(Date{700000000}))};
    slice.paths = {{"Mail", "/usr/bin/mail"}};
    slice.events = {HistoryEvent(Date{700000100}, Kind::slept, std::nullopt, std::nullopt, 30.0)};
    slice.connections = {ConnectionFlow{"Mail", "1.2.3.4", 993, std::string("imap.example"), 10, 20}};
    const Json json = slice.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"start", "end", "step", "values", "maxima", "culprits", "paths", "events",
                                              "connections"}));
    ASSERT_TRUE(json["values"].is_array());
    EXPECT_EQ(json["values"][0], Metric::cluster("P").toJson());
    EXPECT_EQ(json["values"][1][0]["value"], 0.25);
    EXPECT_EQ(HistorySlice::fromJson(json), slice);
    for (const auto& key : keys) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(HistorySlice::fromJson(missing), DecodingError) << key;
    }
}

// A day the archive lists but cannot read (a damaged block, a head of
// another day under its name) is named in the slice at either resolution,
// and a watched machine's slice carries the list only when there is one.
TEST(HistorySlice, DaysListedButUnreadableAreNamed) {
    FakeArchive archive;
    archive.value(Metric::gpu(), utc(2025, 3, 7, 1), 0.5, 0.5);
    archive.value(Metric::gpu(), utc(2025, 3, 9, 1), 0.5, 0.5);
    auto source = archive.source();
    auto listed = source.dayStarts;
    source.dayStarts = [&](Date from, Date to) {
        auto days = listed(from, to);
        days.push_back(utc(2025, 3, 8));
        std::sort(days.begin(), days.end());
        return days;
    };
    for (const double step : {600.0, 3600.0, 86400.0}) {
        SCOPED_TRACE(step);
        auto slice = HistorySlice::make(utc(2025, 3, 7), utc(2025, 3, 10), step, "UTC", source);
        EXPECT_EQ(slice.unreadableDays, std::vector<Date>{utc(2025, 3, 8)});
        EXPECT_EQ(slice.values.at(Metric::gpu()).size(), 2u);
        const Json json = slice.toJson();
        EXPECT_TRUE(json.contains("unreadableDays"));
        EXPECT_EQ(HistorySlice::fromJson(json), slice);
        Json older = json;
        older.erase("unreadableDays");
        EXPECT_TRUE(HistorySlice::fromJson(older).unreadableDays.empty());
        older["unreadableDays"] = "not a list";
        EXPECT_THROW(HistorySlice::fromJson(older), DecodingError);
    }
    // Days read well name nothing.
    EXPECT_TRUE(
        HistorySlice::make(utc(2025, 3, 7), utc(2025, 3, 10), 600, "UTC", archive.source()).unreadableDays.empty());
}

} // namespace
} // namespace tavrick
