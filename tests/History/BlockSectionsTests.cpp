/*
 * Checks the codecs of the sections inside a history block: quantised numbers, minute and hour
 * series, culprits, paths, events, flows and the name table. An encoder writes texts as indices
 * and collects them in a NameTable as it goes, so a decoder needs the names of the very table its
 * body was written with. Round trips go through both directions; bodies built by hand with varints
 * reach states that are checked on the reader alone. Failures come in two kinds that the tests
 * keep apart: malformed for a number beyond its limit or not usable, short_ for bytes that run
 * out.
 */
#include "History/Format/ByteReader.h"
#include "History/Format/DataAppend.h"
#include "History/Format/HistoryBlockSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tavrick {
namespace {

namespace Block = HistoryBlock;
using Kind = HistoryEvent::Kind;
using Failure = ByteReader::Failure;
using SeriesMap = std::map<Metric, std::map<std::int64_t, MinuteValue>>;

// 2025-03-07 00:00:00 UTC.
const Date start = Date::fromUnix(1741305600);

// Runs a decoding call and turns a ByteReader error into a value that can be compared. A call that
// returns normally gives nullopt, so a case that expects success can use the same comparison; an
// exception of another type passes through and fails the test.
template <typename Read>
std::optional<Failure> sectionFailureOf(Read read) {
    try {
        read();
    } catch (const ByteReader::Error& error) {
        return error.failure();
    }
    return std::nullopt;
}

// Each value becomes a varint of its own. Below 128 that is the one plain byte, so lists of small
// numbers in the tests read as the stored bytes, while 444 or 1439 take two.
Bytes varints(std::initializer_list<std::uint64_t> values) {
    Bytes out;
    for (auto v : values) appendVarint(out, v);
    return out;
}

void appendBytes(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A minutes body of the given series, written and read back through the
// section codecs.
HistoryDay minutesRoundTrip(const HistoryDay& day, Bytes* bodyOut = nullptr) {
    Block::NameTable names;
    Bytes body;
    // Encoding fills the name table as a side effect, so it has to run before names.names is
    // handed to the decoder below.
    Block::encodeMinutes(day, names, body);
    if (bodyOut) *bodyOut = body;
    ByteReader reader(body);
    HistoryDay read(day.start);
    Block::decodeMinutes(reader, names.names, read);
    // The decoder must use up exactly what the encoder wrote. Values that come back right with
    // bytes left over would still leave a following section misread.
    EXPECT_TRUE(reader.atEnd());
    return read;
}

// ---- Numbers ----

Metric metricWithQuantum(double quantum) {
    // Exact comparison of doubles works here because the cases pass the same literals. Whatever is
    // not listed falls to gpu, whose quantum is 0.001, so a case with another quantum needs a line
    // here or its series would be stored in the wrong step.
    if (quantum == 0.1) return Metric::temperature(SensorGroup::cpu);
    if (quantum == 1048576) return Metric::memoryUsed();
    if (quantum == 0.0001) return Metric::routerLatency();
    if (quantum == 1) return Metric::fan(0);
    return Metric::gpu();
}

TEST(BlockNumbers, QuantisationOfEdgeValues) {
    // The clamp for stored numbers, 4.6e18. It leaves room for differences: from one extreme to
    // the other is 9.2e18, still below the largest signed 64-bit number, about 9.223e18.
    const double big = Block::quantisedLimit;
    struct Case {
        const char* what;
        double value;
        double quantum;
        std::int64_t stored;
        double readBack;
    };
    // Stored is the value divided by the quantum and rounded, with halves going away from zero:
    // 0.01234 / 0.0001 = 123.4 gives 123, and 2.5 MiB gives 3, where rounding halves to even would
    // give 2. Read back is stored times quantum, so 123 returns as 0.0123.
    const std::vector<Case> cases = {
        {"zero", 0, 0.001, 0, 0},
        {"negative zero", -0.0, 0.001, 0, 0},
        {"a half rounds away from zero", 0.0005, 0.001, 1, 0.001},
        {"and so does a negative half", -0.0005, 0.001, -1, -0.001},
        {"just below a half", 0.00049, 0.001, 0, 0},
        {"negative", -12.34, 0.1, -123, -12.3},
        {"a tiny step is lost", 1e-9, 0.001, 0, 0},
        {"a tiny step above a value", 0.5 + 1e-9, 0.001, 500, 0.5},
        {"the smallest subnormal", 4.9e-324, 0.001, 0, 0},
        {"memory in MiB", 8.5 * 1073741824, 1048576, 8704, 8.5 * 1073741824},
        {"half a MiB rounds up", 1048576 * 2.5, 1048576, 3, 3 * 1048576.0},
        {"latency in tenths of a millisecond", 0.01234, 0.0001, 123, 0.0123},
        {"huge clamps", 1e300, 0.001, 4600000000000000000, big * 0.001},
        {"huge negative clamps", -1e300, 1, -4600000000000000000, -big},
        {"largest double", std::numeric_limits<double>::max(), 1, 4600000000000000000, big},
        {"not a number stores 0", NAN, 0.001, 0, 0},
        {"infinity stores 0", INFINITY, 0.001, 0, 0},
        {"negative infinity stores 0", -INFINITY, 0.001, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Block::quantise(c.value, c.quantum), c.stored) << c.what;
        const double back = c.quantum * static_cast<double>(c.stored);
        EXPECT_DOUBLE_EQ(back, c.readBack) << c.what;

        // The same value through a whole series of a metric with that
        // quantum, as mean and as maximum, between two plain points.
        const Metric metric = metricWithQuantum(c.quantum);
        HistoryDay day(start);
        // Series are stored as differences, so the extreme at minute 1 affects two steps: the one
        // up to it and the one back down at minute 2. Mean and maximum are equal there, which
        // makes their stored difference 0.
        day.values[metric] = {{0, {0.5, 0.5}}, {1, {c.value, c.value}}, {2, {0.25, 1}}};
        const HistoryDay read = minutesRoundTrip(day);
        const auto& points = read.values.at(metric);
        // Exact equality holds because the decoder forms the same product of quantum and whole
        // number as the line that computed back.
        EXPECT_EQ(points.at(1).mean, back) << c.what;
        EXPECT_EQ(points.at(1).max, back) << c.what;
        // Neighbours are untouched by an extreme in between.
        auto plain = [&](double v) { return c.quantum * static_cast<double>(Block::quantise(v, c.quantum)); };
        EXPECT_EQ(points.at(0), (MinuteValue{plain(0.5), plain(0.5)})) << c.what;
        EXPECT_EQ(points.at(2), (MinuteValue{plain(0.25), plain(1)})) << c.what;
    }
}

TEST(BlockNumbers, ZigzagMapsSignsAndExtremes) {
    struct Case {
        std::int64_t value;
        std::uint64_t code;
    };
    // Signs alternate in the codes, so a small number of either sign gets a small code and a short
    // varint: -1 becomes 1 and 2 becomes 4. The two extremes show that the mapping covers the full
    // 64 bits without overflow.
    const std::vector<Case> cases = {
        {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {2, 4},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max() - 1},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Block::zigzag(c.value), c.code) << c.value;
        EXPECT_EQ(Block::unzigzag(c.code), c.value) << c.value;
    }
}

TEST(BlockNumbers, MinuteSeriesStayWithinHalfAQuantum) {
    // A fixed seed makes each run use the same days, so a failure can be repeated.
    std::mt19937_64 random(7);
    struct Range {
        Metric metric;
        double low;
        double high;
    };
    const std::vector<Range> ranges = {
        {Metric::cpuUser(), 0, 1},
        {Metric::memoryUsed(), 0, 128.0 * 1073741824},
        {Metric::networkIn(), 0, 1.25e9},
        {Metric::temperature(SensorGroup::gpu), -20, 110},
        {Metric::internetLatency(), 0, 2},
        {Metric::batteryPower(), -90, 140},
        {Metric::volumeTotal("/home"), 0, 2e13},
    };
    HistoryDay day(start);
    for (const auto& range : ranges) {
        std::uniform_real_distribution<double> value(range.low, range.high);
        // Steps of one to three minutes leave gaps, so the minute differences vary instead of
        // being 1 throughout.
        for (std::int64_t minute = 0; minute < 1440; minute += 1 + static_cast<std::int64_t>(random() % 3)) {
            const double a = value(random);
            const double b = value(random);
            // Ordering the two draws makes a plausible mean and maximum, with the mean never above
            // the maximum.
            day.values[range.metric][minute] = {std::min(a, b), std::max(a, b)};
        }
    }
    const HistoryDay read = minutesRoundTrip(day);
    ASSERT_EQ(read.values.size(), day.values.size());
    for (const auto& [metric, points] : day.values) {
        const double step = Block::quantum(metric);
        const auto& got = read.values.at(metric);
        ASSERT_EQ(got.size(), points.size());
        for (const auto& [minute, value] : points) {
            const MinuteValue back = got.at(minute);
            // Half a quantum, plus the rounding of the multiplication.
            const double tolerance = step / 2 * (1 + 1e-9) + std::abs(value.max) * 1e-15;
            // For cpu.user the bound is 0.0005, half of 0.001. The extra term in the tolerance
            // matters for large series: at 2e13 bytes it adds 0.02 for what a double loses in the
            // multiplication.
            EXPECT_LE(std::abs(back.mean - value.mean), tolerance) << metric.key().value_or("") << " " << minute;
            EXPECT_LE(std::abs(back.max - value.max), tolerance) << metric.key().value_or("") << " " << minute;
        }
    }
}

TEST(BlockNumbers, DeltasBetweenExtremesStayExact) {
    HistoryDay day(start);
    const double big = 4.6e18;
    // Every mean is stored as the difference from the mean before it and every maximum as the
    // difference from its own mean. Here these reach 9.2e18 in size, as from big to -big, and must
    // not overflow. The maximum lies below the mean in some points, which the format has to carry
    // too. The fan quantum is 1 and 4.6e18 is exact in a double, so the series comes back
    // unchanged.
    day.values[Metric::fan(1)] = {
        {0, {big, -big}}, {1, {-big, big}}, {2, {big, big}}, {3, {0, -big}}, {4, {-big, -big}},
    };
    const HistoryDay read = minutesRoundTrip(day);
    EXPECT_EQ(read.values.at(Metric::fan(1)), day.values.at(Metric::fan(1)));
}

// ---- Series lists ----

TEST(BlockSeries, TheDocumentedSeriesIsWrittenExactly) {
    HistoryDay day(start);
    day.values[Metric::cpuUser()] = {{0, {0.25, 0.5}}, {1, {0.25, 0.25}}, {5, {0.5, 0.5}}};
    Bytes body;
    const HistoryDay read = minutesRoundTrip(day, &body);
    Bytes expected = varints({1});
    appendString(expected, "cpu.user", 4096);
    appendFloat64(expected, 0.001);
    // Three points, written in columns. Minutes 0, 1 and 5 become the differences 0, 1, 4. The
    // means are 250, 250 and 500 quanta, so their differences 250, 0, 250 are zigzagged to 500, 0,
    // 500. The maxima lie 250, 0 and 0 quanta above their means, giving 500, 0, 0.
    appendBytes(expected, varints({3, 0, 1, 4, 500, 0, 500, 500, 0, 0}));
    appendBytes(expected, varints({0, 0})); // no culprits, no paths
    EXPECT_EQ(body, expected);
    EXPECT_EQ(read.values, day.values);
}

TEST(BlockSeries, KeylessMetricsAreLeftOutAndUnknownKeysSkipped) {
    HistoryDay day(start);
    day.values[Metric::coreUser(0)] = {{0, {1, 1}}};
    day.values[Metric::gpu()] = {{0, {0.5, 0.5}}};
    Bytes body;
    minutesRoundTrip(day, &body);
    // The body starts with the number of series, which is one byte while it is below 128. The
    // per-core series must not be counted, or the reader would look for a series that was never
    // written.
    EXPECT_EQ(body[0], 1); // only gpu

    // A series of a key no one knows, between two known ones.
    Bytes handMade = varints({3});
    for (const char* key : {"cpu.user", "future.metric", "gpu"}) {
        appendString(handMade, key, 4096);
        appendFloat64(handMade, 0.001);
        // One point at minute 7: 2000 unzigzags to 1000 quanta of 0.001, so the mean is 1, and a
        // difference of 0 makes the maximum 1 as well. The reader has to consume the points of the
        // unknown key too, or the gpu series after it would be read from the wrong place.
        appendBytes(handMade, varints({1, 7, 2000, 0}));
    }
    appendBytes(handMade, varints({0, 0}));
    ByteReader reader(handMade);
    HistoryDay read(start);
    // An empty name table is enough, since a body without culprits and paths holds no name index.
    Block::decodeMinutes(reader, {}, read);
    EXPECT_EQ(read.values, (SeriesMap{{Metric::cpuUser(), {{7, {1, 1}}}}, {Metric::gpu(), {{7, {1, 1}}}}}));
}

TEST(BlockSeries, ABadQuantumMakesTheBodyMalformed) {
    // The quantum is read from the body and multiplies each value, so zero, negative and
    // non-finite ones are refused. The rest of the body is valid, with no points, culprits or
    // paths, which leaves the quantum as the one cause of failure.
    for (double quantum : {0.0, -0.001, double(INFINITY), double(NAN)}) {
        Bytes body = varints({1});
        appendString(body, "gpu", 4096);
        appendFloat64(body, quantum);
        appendBytes(body, varints({0, 0, 0}));
        ByteReader reader(body);
        HistoryDay day(start);
        EXPECT_EQ(sectionFailureOf([&] { Block::decodeMinutes(reader, {}, day); }), Failure::malformed) << quantum;
    }
}

TEST(BlockSeries, MinuteLimits) {
    auto minutesBody = [](std::initializer_list<std::uint64_t> points) {
        Bytes body = varints({1});
        appendString(body, "gpu", 4096);
        // A quantum of 1 differs from the 0.001 that gpu is written with. The expected values of 1
        // therefore also show that the reader uses the step stored in the body and not its own
        // table.
        appendFloat64(body, 1);
        appendBytes(body, varints(points));
        appendBytes(body, varints({0, 0}));
        return body;
    };
    struct Case {
        const char* what;
        Bytes body;
        std::optional<Failure> failure;
        std::map<std::int64_t, MinuteValue> points;
    };
    // Minutes are sums of differences, which explains the two outcomes past the day. In the second
    // case 1439 + 1 reaches 1440, and that point is dropped while the first one stays. A single
    // difference of 1441, or a count of 1441 points, can't come from a day of 1440 minutes and
    // fails the body.
    const std::vector<Case> cases = {
        {"minute 1439 kept", minutesBody({1, 1439, 2, 0}), std::nullopt, {{1439, {1, 1}}}},
        {"minute 1440 dropped", minutesBody({2, 1439, 1, 2, 2, 0, 0}), std::nullopt, {{1439, {1, 1}}}},
        {"1441 points", minutesBody({1441}), Failure::malformed, {}},
        {"a delta of 1441", minutesBody({1, 1441, 0, 0}), Failure::malformed, {}},
        {"cut inside the maxima", minutesBody({2, 0, 1, 2, 2, 0}), Failure::short_, {}},
    };
    for (const auto& c : cases) {
        ByteReader reader(c.body);
        HistoryDay day(start);
        const auto failure = sectionFailureOf([&] { Block::decodeMinutes(reader, {}, day); });
        EXPECT_EQ(failure, c.failure) << c.what;
        if (!c.failure) {
            EXPECT_EQ(day.values.at(Metric::gpu()), c.points) << c.what;
        }
    }

    // More than 4096 series in a list is malformed; the writer keeps the
    // first 4096 keys so that the rest of the day stays readable.
    Bytes tooMany = varints({4097});
    // Only the count is there, with nothing behind it. The failure is malformed and not short_, so
    // the limit is checked before any series is read.
    ByteReader tooManyReader(tooMany);
    HistoryDay day(start);
    EXPECT_EQ(sectionFailureOf([&] { Block::decodeMinutes(tooManyReader, {}, day); }), Failure::malformed);

    HistoryDay wide(start);
    // Numbers from 10000 to 14099 all have five digits, so the order of their texts is the order
    // of the numbers, and the first 4096 end at /v/14095.
    for (int i = 0; i < 4100; ++i) wide.values[Metric::volumeAvailable("/v/" + std::to_string(10000 + i))] = {{0, {0, 0}}};
    wide.values[Metric::volumeAvailable("/v/10000")][-3] = {1, 1};   // outside the day: left out
    wide.values[Metric::volumeAvailable("/v/10000")][1440] = {1, 1};
    const HistoryDay read = minutesRoundTrip(wide);
    EXPECT_EQ(read.values.size(), 4096u);
    EXPECT_TRUE(read.values.contains(Metric::volumeAvailable("/v/14095")));
    EXPECT_FALSE(read.values.contains(Metric::volumeAvailable("/v/14096")));
    EXPECT_EQ(read.values.at(Metric::volumeAvailable("/v/10000")).size(), 1u);
}

TEST(BlockSeries, HourFormLimits) {
    // Builds an hours body with one gpu series: head holds the number of points, and each point is
    // a byte for the hour followed by its mean and maximum.
    auto hoursBody = [](std::initializer_list<std::uint64_t> head, std::initializer_list<Bytes> points) {
        Bytes body = varints({1});
        appendString(body, "gpu", 4096);
        appendFloat64(body, 0.5);
        appendBytes(body, varints(head));
        for (const auto& point : points) appendBytes(body, point);
        appendBytes(body, varints({0, 0, 0})); // no culprits, paths or events
        return body;
    };
    // With the quantum of 0.5, code 4 is 2 quanta or 1.0, and code 6 is 3 quanta or 1.5. Unlike in
    // the minutes form, the maximum is stored in full and not as a difference from the mean.
    const Bytes hour23 = {23, 4, 6};  // mean zz(2), max zz(3)
    const Bytes hour24 = {24, 2, 2};
    {
        const Bytes body = hoursBody({2}, {hour23, hour24});
        // Hour 24 lies outside the day and is dropped, yet its bytes must be consumed for the
        // reader to arrive at the end.
        ByteReader reader(body);
        const HistoryHours hours = Block::decodeHours(reader, {}, start);
        EXPECT_EQ(hours.values, (SeriesMap{{Metric::gpu(), {{23, {1, 1.5}}}}}));
        EXPECT_TRUE(reader.atEnd());
    }
    {
        const Bytes body = hoursBody({25}, {});
        ByteReader reader(body);
        EXPECT_EQ(sectionFailureOf([&] { Block::decodeHours(reader, {}, start); }), Failure::malformed);
    }

    // Written: only the day's hours, each value as is (no deltas).
    HistoryHours hours(start);
    hours.values[Metric::batteryCharge()] = {{0, {0.5, 0.75}}, {23, {-0.25, 1}}, {24, {1, 1}}, {-1, {1, 1}}};
    Block::NameTable names;
    Bytes body;
    Block::encodeHours(hours, names, body);
    Bytes expected = varints({1});
    appendString(expected, "battery.charge", 4096);
    appendFloat64(expected, 0.001);
    appendBytes(expected, varints({2}));
    appendBytes(expected, Bytes{0});
    // 0.5 and 0.75 are 500 and 750 quanta, zigzagged to 1000 and 1500.
    appendBytes(expected, varints({1000, 1500}));
    appendBytes(expected, Bytes{23});
    // -0.25 is -250 quanta, and a negative number n gets the code -2n - 1, here 499.
    appendBytes(expected, varints({499, 2000}));
    appendBytes(expected, varints({0, 0, 0}));
    EXPECT_EQ(body, expected);
}

// ---- Culprits and paths ----

TEST(BlockCulprits, AtMost255PerKindAndValuesInTheKindsQuantum) {
    MinuteCulprits culprits(start);
    // The values fall from 1 to 1/300, so the entries that are cut after the first 255 are the
    // last and smallest ones.
    for (int i = 0; i < 300; ++i) culprits.cpu.push_back({"p" + std::to_string(i), 1.0 / (i + 1)});
    culprits.memory = {{"big", 3.3 * 1048576}};
    culprits.energy = {{"p0", 0.0126}};
    culprits.disk = {{"p1", 1499}};
    culprits.network = {{"p2", -50}};
    Block::NameTable names;
    Bytes body;
    Block::encodeCulprits(culprits, names, body);
    // The cpu list comes first, so the first byte is its count after cutting.
    EXPECT_EQ(body[0], 255);
    // Entries that are cut leave no name in the table. The p0, p1 and p2 of the other kinds reuse
    // the indices the cpu list gave them and add nothing.
    EXPECT_EQ(names.names.size(), 256u); // p0...p254 and big

    ByteReader reader(body);
    // The culprits body holds no date. The caller passes it in, which is why the minute given here
    // comes back although the culprits were encoded with another.
    const MinuteCulprits read = Block::decodeCulprits(reader, names.names, start.adding(60));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(read.date, start.adding(60));
    ASSERT_EQ(read.cpu.size(), 255u);
    EXPECT_EQ(read.cpu[0], (Culprit{"p0", 1}));
    EXPECT_EQ(read.cpu[254].name, "p254");
    // 1/255 is about 0.0039, which rounds to 4 quanta of 0.001.
    EXPECT_DOUBLE_EQ(read.cpu[254].value, 0.004);
    EXPECT_EQ(read.memory, (std::vector<Culprit>{{"big", 3 * 1048576.0}}));
    EXPECT_DOUBLE_EQ(read.energy.at(0).value, 0.013);
    EXPECT_EQ(read.disk.at(0).value, 1000);
    EXPECT_EQ(read.network.at(0).value, -100); // -0.5 quanta rounds away from zero
}

TEST(BlockCulprits, NameIndexMustLieInTheTable) {
    // Index 2 is the first one past a table of two names, and 16777217 is one more than the
    // largest index the format admits. Either fails the whole read here, whereas a flow with an
    // app index past the table is merely dropped.
    for (std::uint64_t index : {std::uint64_t{2}, std::uint64_t{16777217}}) {
        Bytes body = {1};
        appendBytes(body, varints({index, 2}));
        appendBytes(body, Bytes{0, 0, 0, 0});
        ByteReader reader(body);
        EXPECT_EQ(sectionFailureOf([&] { Block::decodeCulprits(reader, {"a", "b"}, start); }), Failure::malformed) << index;
    }
}

TEST(BlockPaths, SortedByNameAndLaterEntriesWin) {
    Block::NameTable names;
    Bytes body;
    Block::encodePaths({{"zeta", "/z"}, {"\u00C9clair", "/e"}, {"alpha", "/a"}}, names, body);
    // The paths are sorted before their names are indexed, so the same set gives the same bytes.
    // The order is by UTF-8 bytes: the accented capital begins with 0xC3 and comes after every
    // ASCII letter.
    EXPECT_EQ(names.names, (std::vector<std::string>{"alpha", "zeta", "\u00C9clair"}));
    ByteReader reader(body);
    EXPECT_EQ(Block::readPaths(reader, names.names),
              (std::map<std::string, std::string>{{"alpha", "/a"}, {"zeta", "/z"}, {"\u00C9clair", "/e"}}));

    // Two entries that both use name index 0.
    Bytes twice = varints({2, 0});
    appendString(twice, "/old", 4096);
    appendBytes(twice, varints({0}));
    appendString(twice, "/new", 4096);
    ByteReader twiceReader(twice);
    EXPECT_EQ(Block::readPaths(twiceReader, {"a"}), (std::map<std::string, std::string>{{"a", "/new"}}));

    Bytes tooMany = varints({65537});
    ByteReader tooManyReader(tooMany);
    EXPECT_EQ(sectionFailureOf([&] { Block::readPaths(tooManyReader, {}); }), Failure::malformed);
}

TEST(BlockHours, HourCulpritsAndTheirLimits) {
    HistoryHours hours(start);
    MinuteCulprits apps(start.adding(7200));
    apps.cpu = {{"make", 12.5}};
    // The writer brings 75 down to 60, because the reader refuses a count above 60, as the 61
    // further down shows; written as given, it would make the section unreadable. The entry for
    // hour 30 is left out altogether.
    hours.culprits[2] = HourCulprits(start.adding(7200), 75, apps); // more minutes than an hour has
    hours.culprits[30] = HourCulprits(start, 1, MinuteCulprits(start));
    hours.paths = {{"make", "/usr/bin/make"}};
    hours.events = {HistoryEvent(start.adding(5400), Kind::alert, "make")};
    Block::NameTable names;
    Bytes body;
    Block::encodeHours(hours, names, body);
    ByteReader reader(body);
    const HistoryHours read = Block::decodeHours(reader, names.names, start);
    EXPECT_TRUE(reader.atEnd());
    ASSERT_EQ(read.culprits.size(), 1u);
    EXPECT_EQ(read.culprits.at(2), HourCulprits(start.adding(7200), 60, apps));
    EXPECT_EQ(read.paths, hours.paths);
    EXPECT_EQ(read.events, hours.events);
    EXPECT_TRUE(read.connections.empty());

    // No series, then one culprits entry: hour 3 with 61 minutes.
    Bytes over = varints({0, 1});
    appendBytes(over, Bytes{3});
    appendBytes(over, varints({61}));
    ByteReader overReader(over);
    EXPECT_EQ(sectionFailureOf([&] { Block::decodeHours(overReader, {}, start); }), Failure::malformed);
    // No series, then 25 culprits entries where a day has 24 hours.
    Bytes count = varints({0, 25});
    ByteReader countReader(count);
    EXPECT_EQ(sectionFailureOf([&] { Block::decodeHours(countReader, {}, start); }), Failure::malformed);
}

// ---- Events ----

TEST(BlockEvents, TimesAreDeltaCodedMilliseconds) {
    // Given out of order on purpose: the writer sorts by time. An event before the day's start is
    // stored at millisecond 0, so -5 s reads back as midnight, and 1800.0004 s becomes 1800000 ms.
    const std::vector<HistoryEvent> events = {
        HistoryEvent(start.adding(1800.0004), Kind::wifiChanged, "home"),
        HistoryEvent(start.adding(-5), Kind::tavrickStarted),
        HistoryEvent(start.adding(1800.0004), Kind::networkChanged, "home"), // same time: keeps its order
    };
    Block::NameTable names;
    Bytes body;
    Block::encodeEvents(events, start, names, body);
    Bytes expected = varints({3});
    // Each event is a kind byte, the milliseconds since the event before it, a flags byte and then
    // the fields the flags announce. Here flag 1 announces a name, stored as index 0 for "home";
    // both later events share it. These kind numbers are part of the stored format, so renumbering
    // the kinds would change what existing blocks mean.
    appendBytes(expected, Bytes{17});
    appendBytes(expected, varints({0}));
    appendBytes(expected, Bytes{0});
    appendBytes(expected, Bytes{12});
    appendBytes(expected, varints({1800000}));
    appendBytes(expected, Bytes{1, 0});
    appendBytes(expected, Bytes{11});
    appendBytes(expected, varints({0}));
    appendBytes(expected, Bytes{1, 0});
    EXPECT_EQ(body, expected);

    ByteReader reader(body);
    const auto read = Block::decodeEvents(reader, names.names, start);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].date, start);
    EXPECT_EQ(read[1].kind, Kind::wifiChanged);
    EXPECT_EQ(read[1].date, start.adding(1800));
    EXPECT_EQ(read[2].kind, Kind::networkChanged);
}

TEST(BlockEvents, FieldsRoundTripAndNonFiniteNumbersReadAsAbsent) {
    const std::vector<HistoryEvent> events = {
        HistoryEvent(start.adding(1), Kind::speedTest, "wifi", "wlan0", 512.5, -3.25, 2, 77),
        HistoryEvent(start.adding(2), Kind::thermal, std::nullopt, std::nullopt, INFINITY, NAN),
        HistoryEvent(start.adding(3), Kind::processStarted, "x", std::nullopt, std::nullopt, std::nullopt, 20000000,
                     -1),
    };
    Block::NameTable names;
    Bytes body;
    Block::encodeEvents(events, start, names, body);
    ByteReader reader(body);
    const auto read = Block::decodeEvents(reader, names.names, start);
    ASSERT_EQ(read.size(), 3u);
    // The first event has every optional field set and lies on a whole millisecond, so it has to
    // come back equal in full.
    EXPECT_EQ(read[0], events[0]);
    EXPECT_EQ(read[1].value, std::nullopt);
    EXPECT_EQ(read[1].extra, std::nullopt);
    // Clamped by the writer, since a reader refuses larger ones.
    EXPECT_EQ(read[2].count, 16777216);
    // A negative pid is raised to 0, the other end of the range the reader accepts.
    EXPECT_EQ(read[2].pid, 0);
}

TEST(BlockEvents, ReaderLimitsAndDroppedEvents) {
    // A count or pid over the limit makes the list malformed.
    for (std::uint8_t flag : {16, 32}) {
        Bytes body = varints({1});
        // Kind 1, no time difference, and a single flag that announces the number appended next.
        appendBytes(body, Bytes{1, 0, flag});
        appendBytes(body, varints({20000000}));
        ByteReader reader(body);
        EXPECT_EQ(sectionFailureOf([&] { Block::decodeEvents(reader, {}, start); }), Failure::malformed) << int(flag);
    }
    // One more than the allowed 16777216, so the count alone fails the list; the count below is
    // just within the limit and fails later, when the first event is missing.
    Bytes tooMany = varints({16777217});
    ByteReader tooManyReader(tooMany);
    EXPECT_EQ(sectionFailureOf([&] { Block::decodeEvents(tooManyReader, {}, start); }), Failure::malformed);
    // A huge claimed count with nothing behind it fails short, without
    // reserving room for it.
    Bytes lying = varints({16777216});
    ByteReader lyingReader(lying);
    EXPECT_EQ(sectionFailureOf([&] { Block::decodeEvents(lyingReader, {}, start); }), Failure::short_);

    // The running time reaching 48 hours drops the event; its delta still
    // counts, and a later event with a wrapped total comes back.
    Bytes body = varints({4});
    // Running total in milliseconds: 172799999 is one below 48 hours and is kept; adding 1 gives
    // 172800000, which is dropped; adding 5 gives 172800005 for the unknown kind, dropped as well.
    // The last difference is 2^64 - 172800005 + 10, so the unsigned sum wraps round to 10 and the
    // event reads as 0.01 s after the start.
    appendBytes(body, Bytes{1});
    appendBytes(body, varints({172799999}));
    appendBytes(body, Bytes{0});
    appendBytes(body, Bytes{2});
    appendBytes(body, varints({1}));
    appendBytes(body, Bytes{0});
    appendBytes(body, Bytes{99}); // no such kind
    appendBytes(body, varints({5}));
    appendBytes(body, Bytes{0x40 | 0x80}); // unused flags are ignored
    appendBytes(body, Bytes{3});
    appendBytes(body, varints({std::numeric_limits<std::uint64_t>::max() - 172800000 - 5 + 1 + 10}));
    appendBytes(body, Bytes{0});
    ByteReader reader(body);
    const auto read = Block::decodeEvents(reader, {}, start);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].date, start.adding(172799.999));
    EXPECT_EQ(read[1].kind, Kind::processStarted);
    EXPECT_EQ(read[1].date, start.adding(0.01));
}

// ---- Flows ----

TEST(BlockFlows, PortsAndHostsAreCodedPlusOne) {
    std::map<std::int64_t, std::vector<ConnectionFlow>> flows;
    flows[3] = {{"app", "10.0.0.1", 443, "host", 1.5, 2.49}, {"app", "10.0.0.2", std::nullopt, std::nullopt, -5, 0}};
    // A minute with an empty list is still written and read back as an entry, so the maps compare
    // equal only if it is kept.
    flows[12] = {};
    flows[1500] = {{"x", "y", 1, std::nullopt, 1, 1}}; // outside the day: left out
    Block::NameTable names;
    Bytes body;
    Block::encodeFlows(flows, names, body);
    // The texts of minute 1500 are missing from the table: what is left out must not add names
    // either.
    EXPECT_EQ(names.names, (std::vector<std::string>{"app", "10.0.0.1", "host", "10.0.0.2"}));
    // Two minutes. Minute 3 has two flows: app 0, address 1, port 443 + 1 = 444, host index 2 + 1
    // = 3, then the bytes 1.5 and 2.49 rounded to 2 and 2. The second flow has code 0 for the
    // missing port and host, and its -5 bytes become 0. The closing 9 and 0 are minute 12 as a
    // difference from 3, with no flows.
    Bytes expected = varints({2, 3, 2, 0, 1, 444, 3, 2, 2, 0, 3, 0, 0, 0, 0, 9, 0});
    EXPECT_EQ(body, expected);

    ByteReader reader(body);
    const auto read = Block::decodeFlowMap(reader, names.names, 1440);
    std::map<std::int64_t, std::vector<ConnectionFlow>> rounded;
    rounded[3] = {{"app", "10.0.0.1", 443, "host", 2, 2}, {"app", "10.0.0.2", std::nullopt, std::nullopt, 0, 0}};
    rounded[12] = {};
    EXPECT_EQ(read, rounded);
}

TEST(BlockFlows, IndicesPastTheNameTable) {
    // App past the table: the flow goes. Host past it: no host.
    const Bytes body = varints({3, 0, 1, 0, 0, 1, 1, 5, 1, 0, 0, 1, 1, 0, 1, 81, 7, 10, 20});
    ByteReader reader(body);
    const auto flows = Block::decodeFlows(reader, {"app", "addr"});
    EXPECT_EQ(flows, (std::vector<ConnectionFlow>{{"app", "addr", std::nullopt, std::nullopt, 1, 1},
                                                  {"app", "addr", 80, std::nullopt, 10, 20}}));
    struct Case {
        const char* what;
        Bytes body;
    };
    // An index past the table but within the format's limit is tolerated, as above; these numbers
    // exceed the limits themselves and fail the list. A port code can be 65536 at most, for port
    // 65535.
    const std::vector<Case> malformed = {
        {"4097 flows", varints({4097})},
        {"app index 16777217", varints({1, 16777217, 0, 0, 0, 0, 0})},
        {"port code 65537", varints({1, 0, 0, 65537, 0, 0, 0})},
        {"host code 16777217", varints({1, 0, 0, 0, 16777217, 0, 0})},
    };
    for (const auto& c : malformed) {
        ByteReader bad(c.body);
        EXPECT_EQ(sectionFailureOf([&] { Block::decodeFlows(bad, {"app"}); }), Failure::malformed) << c.what;
    }
}

TEST(BlockFlows, MapLimitsForMinutesAndHours) {
    // Hours: 24 entries at most, deltas at most 24, hour 24 dropped.
    const Bytes hours = varints({2, 23, 0, 1, 0});
    ByteReader reader(hours);
    const auto read = Block::decodeFlowMap(reader, {}, 24);
    EXPECT_EQ(read, (std::map<std::int64_t, std::vector<ConnectionFlow>>{{23, {}}}));
    for (const Bytes& bad : {varints({25}), varints({1, 25, 0})}) {
        ByteReader badReader(bad);
        EXPECT_EQ(sectionFailureOf([&] { Block::decodeFlowMap(badReader, {}, 24); }), Failure::malformed);
    }
    // A difference of 1440 is accepted, but it lands just past the last minute, and so does the
    // second entry with difference 0. Both are dropped without a failure.
    const Bytes minutes = varints({2, 1440, 0, 0, 0});
    ByteReader minuteReader(minutes);
    EXPECT_TRUE(Block::decodeFlowMap(minuteReader, {}, 1440).empty());
}

// The flows of a flow map added up the way a slice adds them: in order,
// by app, address and port, the host the first one known.
std::vector<ConnectionFlow> mergedInOrder(const std::map<std::int64_t, std::vector<ConnectionFlow>>& map) {
    // A plain reference for the merging decoder. It searches linearly and appends new flows at the
    // end, so the result keeps the order of first appearance, which the comparisons depend on.
    std::vector<ConnectionFlow> out;
    for (const auto& [index, list] : map)
        for (const auto& flow : list) {
            auto same = std::find_if(out.begin(), out.end(), [&](const ConnectionFlow& o) {
                // A missing port and port 0 count as the same here, and the merged flow keeps the
                // port of the first one.
                return o.app == flow.app && o.address == flow.address && o.port.value_or(0) == flow.port.value_or(0);
            });
            if (same == out.end()) {
                out.push_back(flow);
                continue;
            }
            same->bytesIn += flow.bytesIn;
            same->bytesOut += flow.bytesOut;
            // Only a missing host is filled in. Once one is known, a different host in a later
            // flow is ignored.
            if (!same->host) same->host = flow.host;
        }
    return out;
}

// One stored flow: app, address, port code, host code, bytes in and out.
Bytes storedFlow(std::uint64_t app, std::uint64_t address, std::uint64_t port, std::uint64_t host, std::uint64_t in,
                 std::uint64_t out) {
    return varints({app, address, port, host, in, out});
}

TEST(BlockFlows, AWholeDayMergedEqualsItsHoursMergedInOrder) {
    // "app" twice in the table: one app all the same.
    const std::vector<std::string> names = {"app", "10.0.0.1", "host", "10.0.0.2", "app", "other"};
    struct Case {
        const char* what;
        Bytes body;
    };
    auto body = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& part : parts) appendBytes(out, part);
        return out;
    };
    const std::vector<Case> cases = {
        {"flows of several hours, the host known later, the app under two indices",
         body({varints({2, 0, 2}), storedFlow(0, 1, 444, 0, 10, 1), storedFlow(0, 3, 0, 6, 5, 5), varints({3, 3}),
               storedFlow(4, 1, 444, 3, 7, 2), storedFlow(0, 1, 81, 0, 1, 1), storedFlow(0, 3, 0, 3, 2, 2)})},
        {"a list under the hour of the one before replaces it",
         body({varints({3, 2, 1}), storedFlow(0, 1, 444, 0, 100, 100), varints({0, 1}), storedFlow(0, 1, 444, 3, 1, 2),
               varints({1, 1}), storedFlow(0, 3, 0, 0, 4, 4)})},
        {"an hour past the day and flows whose texts are past the table go",
         body({varints({3, 1, 2}), storedFlow(9, 1, 0, 0, 1, 1), storedFlow(0, 1, 0, 99, 2, 2), varints({22, 1}),
               storedFlow(0, 1, 0, 0, 3, 3), varints({1, 1}), storedFlow(0, 1, 0, 0, 50, 50)})},
        {"no hours", varints({0})},
    };
    for (const auto& c : cases) {
        ByteReader byHour(c.body);
        ByteReader merged(c.body);
        const auto expected = mergedInOrder(Block::decodeFlowMap(byHour, names, 24));
        const auto read = Block::decodeMergedFlowMap(merged, names, 24);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(*read, expected) << c.what;
        // Both decoders must stop at the same byte, including after dropped flows and hours, or
        // what follows the flow map would be misread by one of them.
        EXPECT_EQ(merged.offset(), byHour.offset()) << c.what;
    }

    // Many random flows written as a day's hours are.
    std::mt19937 random(7);
    std::map<std::int64_t, std::vector<ConnectionFlow>> hours;
    // Fifty addresses, each tied to one app, make the same flow recur within and across hours,
    // with ports and hosts sometimes missing. The byte counts are whole numbers below 100000, so
    // rounding in the writer changes nothing and the sums stay exact.
    for (std::int64_t hour = 0; hour < 24; hour += 1 + static_cast<std::int64_t>(random() % 3))
        for (int i = 0; i < 60; ++i) {
            const int address = static_cast<int>(random() % 50);
            std::optional<std::string> host;
            if (random() % 3 != 0) host = "host" + std::to_string(random() % 4) + ".example.net";
            std::optional<std::uint16_t> port;
            if (random() % 4 != 0) port = static_cast<std::uint16_t>(443 + random() % 2);
            hours[hour].push_back(ConnectionFlow{"app" + std::to_string(address % 7), "192.0.2." + std::to_string(address),
                                                 port, host, double(random() % 100000), double(random() % 1000)});
        }
    Block::NameTable table;
    Bytes written;
    Block::encodeFlows(hours, table, written, 24);
    ByteReader byHour(written);
    ByteReader merged(written);
    const auto expected = mergedInOrder(Block::decodeFlowMap(byHour, table.names, 24));
    const auto read = Block::decodeMergedFlowMap(merged, table.names, 24);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, expected);
}

TEST(BlockFlows, MergingRefusesSumsThatCouldRound) {
    const std::vector<std::string> names = {"app", "10.0.0.1"};
    // Doubles hold whole numbers exactly up to 2^53, and the merge declines well before that: a
    // single flow of 2^50 and two of 2^49 both give no result, while 2^49 - 1 plus 2^49 is one
    // below the bound and is merged.
    const std::uint64_t large = 1ull << 50;
    Bytes one = varints({1, 0, 1});
    appendBytes(one, storedFlow(0, 1, 0, 0, large, 0));
    Bytes two = varints({1, 0, 2});
    appendBytes(two, storedFlow(0, 1, 0, 0, large / 2, 0));
    appendBytes(two, storedFlow(0, 1, 0, 0, large / 2, 0));
    Bytes fine = varints({1, 0, 2});
    appendBytes(fine, storedFlow(0, 1, 0, 0, large / 2 - 1, 0));
    appendBytes(fine, storedFlow(0, 1, 0, 0, large / 2, 0));
    for (const Bytes* body : {&one, &two}) {
        ByteReader reader(*body);
        // Declining is an empty result and not an error: the body is well formed, and only its
        // sums are too large to be added up this way.
        EXPECT_FALSE(Block::decodeMergedFlowMap(reader, names, 24));
    }
    ByteReader reader(fine);
    const auto read = Block::decodeMergedFlowMap(reader, names, 24);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<ConnectionFlow>{{"app", "10.0.0.1", std::nullopt, std::nullopt,
                                                   static_cast<double>(large - 1), 0}}));
    // Malformed lists fail as they do read by hour.
    for (const Bytes& bad : {varints({25}), varints({1, 25, 0}), varints({1, 0, 4097})}) {
        ByteReader badReader(bad);
        EXPECT_EQ(sectionFailureOf([&] { Block::decodeMergedFlowMap(badReader, names, 24); }), Failure::malformed);
    }
}

// ---- Name table ----

TEST(BlockNames, TableLimitsAndOrderOfFirstUse) {
    Block::NameTable names;
    EXPECT_EQ(names.index("b"), 0u);
    EXPECT_EQ(names.index("a"), 1u);
    // A repeated text gets its first index back and adds nothing to the table.
    EXPECT_EQ(names.index("b"), 0u);
    EXPECT_EQ(names.names, (std::vector<std::string>{"b", "a"}));

    Bytes good = varints({2});
    appendString(good, "x", 4096);
    appendString(good, "", 4096);
    ByteReader goodReader(good);
    EXPECT_EQ(Block::readStrings(goodReader), (std::vector<std::string>{"x", ""}));

    Bytes over = varints({16777217});
    ByteReader overReader(over);
    EXPECT_EQ(sectionFailureOf([&] { Block::readStrings(overReader); }), Failure::malformed);
    // A claimed count far past what the bytes can hold fails at once.
    Bytes lying = varints({16777216, 0, 0});
    ByteReader lyingReader(lying);
    EXPECT_EQ(sectionFailureOf([&] { Block::readStrings(lyingReader); }), Failure::short_);
}

TEST(BlockNumbers, QuantaOfEveryMetric) {
    struct Case {
        Metric metric;
        double quantum;
    };
    const std::vector<Case> cases = {
        {Metric::cpuUser(), 0.001}, {Metric::cluster("E"), 0.001}, {Metric::clusterFrequency("E"), 1},
        {Metric::memoryUsed(), 1048576}, {Metric::swapUsed(), 1048576}, {Metric::networkOut(), 100},
        {Metric::diskRead(), 1000}, {Metric::anePower(), 0.001}, {Metric::batteryPlugged(), 0.001},
        {Metric::temperature(SensorGroup::storage), 0.1}, {Metric::fan(2), 1}, {Metric::routerLatency(), 0.0001},
        {Metric::internetLoss(), 0.001}, {Metric::batteryHealth(), 0.001}, {Metric::batteryCycles(), 1},
        {Metric::batteryCapacity(), 1}, {Metric::accessoryCharge("Mouse", "Main"), 0.01},
        {Metric::volumeTotal("/"), 1048576}, {Metric::coreSystem(1), 0.001}, {Metric::memoryPressure(), 0.001},
    };
    for (const auto& c : cases) EXPECT_EQ(Block::quantum(c.metric), c.quantum) << c.metric.key().value_or("core");
    // Series carry their quantum in the body, but culprits are stored without one and are scaled
    // by these values on reading. Changing one of them would change what culprits in existing
    // blocks read as.
    EXPECT_EQ(Block::quantum(CulpritKind::cpu), 0.001);
    EXPECT_EQ(Block::quantum(CulpritKind::memory), 1048576);
    EXPECT_EQ(Block::quantum(CulpritKind::energy), 0.001);
    EXPECT_EQ(Block::quantum(CulpritKind::disk), 1000);
    EXPECT_EQ(Block::quantum(CulpritKind::network), 100);
}

} // namespace
} // namespace tavrick
