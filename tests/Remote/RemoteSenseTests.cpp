// What a watcher keeps of what a paired machine sends: a sane reading as it
// came, out-of-range numbers absent (or their element gone), the sharer's
// own cuts applied again, and readings dated out of bounds dropped.

#include "Remote/RemoteFraming.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteSense.h"
#include "Support/JsonListLimits.h"

#include "RemoteSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tavrick {
namespace {

// Close to the largest double but still finite, so a check for infinity or NaN alone would let it
// through; only a range check removes it.
constexpr double hugeValue = 1e308;

// Trims as a sharer would, then checks that `sensible` changes nothing beyond what `bounded` does.
// The 140 rows have only 17 different CPU shares, about eight rows to each, so a trimming that
// settled ties differently the second time would show.
TEST(RemoteSense, ASaneReadingIsKeptAsTheSharerSentIt) {
    // As trimmed by the sharer: 85 processes at most, here with ties among
    // them, none of which a second trimming may drop.
    const SystemReading sent = RemoteWire::trimmed(test::sampleReading(140));
    // Guards the test itself: with few rows left by the first trimming, the comparison below would
    // say little about ties.
    ASSERT_GT(sent.processes->processes.size(), 60u);
    const auto kept = RemoteWire::sensible(sent);
    ASSERT_TRUE(kept.has_value());
    // Compared as JSON, so what counts is each value that would cross the wire.
    EXPECT_EQ(kept->toJson(), RemoteWire::bounded(sent).toJson());
}

TEST(RemoteSense, ValuesOutOfTheirRangeBecomeAbsent) {
    // A case damages one sound reading through `spoil`, and `heldToSense` then tells whether the
    // result was mended in the expected way.
    struct Case {
        const char* name;
        std::function<void(SystemReading&)> spoil;
        std::function<bool(const SystemReading&)> heldToSense;
    };
    // The cases show two outcomes. Where a figure is essential, its element or the whole part
    // goes: a core's share takes the core, the CPU's own share the CPU part. Where it is optional,
    // only the figure goes, as with a cluster's usage. One bad load clears all three. GPU, power
    // and battery are emplaced first because the sample reading leaves them unset.
    const Case cases[] = {
        {"a CPU share of 4: the CPU part goes", [](SystemReading& r) { r.cpu->user = 4; },
         [](const SystemReading& r) { return !r.cpu; }},
        {"a negative system share", [](SystemReading& r) { r.cpu->system = -0.5; },
         [](const SystemReading& r) { return !r.cpu; }},
        {"a core over one: that core goes", [](SystemReading& r) { r.cpu->cores[2].user = 7; },
         [](const SystemReading& r) { return r.cpu && r.cpu->cores.size() == 7; }},
        {"a cluster's usage over one", [](SystemReading& r) { r.cpu->clusters[0].usage = 1.5; },
         [](const SystemReading& r) { return !r.cpu->clusters[0].usage && r.cpu->clusters[1].usage; }},
        {"an absurd frequency", [](SystemReading& r) { r.cpu->clusters[1].deliveredMHz = hugeValue; },
         [](const SystemReading& r) { return !r.cpu->clusters[1].deliveredMHz; }},
        {"a negative load", [](SystemReading& r) { r.cpu->load[1] = -3; },
         [](const SystemReading& r) { return r.cpu->load.empty(); }},
        {"a temperature of 1e308: that sensor goes",
         [](SystemReading& r) { r.sensors->sensors[3].celsius = hugeValue; },
         [](const SystemReading& r) { return r.sensors->sensors.size() == 23 && r.sensors->sensors[3].key == "Tp4"; }},
        {"a temperature below -50", [](SystemReading& r) { r.sensors->sensors[0].celsius = -60; },
         [](const SystemReading& r) { return r.sensors->sensors.size() == 23; }},
        {"a group's maximum of 400", [](SystemReading& r) { r.sensors->groups[0].maximum = 400; },
         [](const SystemReading& r) { return r.sensors->groups.size() == test::sampleReading(0).sensors->groups.size() - 1; }},
        {"a fan at -1e308 rpm", [](SystemReading& r) { r.sensors->fans[0].rpm = -hugeValue; },
         [](const SystemReading& r) { return r.sensors->fans.empty(); }},
        {"-1e308 watts", [](SystemReading& r) { r.power.emplace().cpu = -hugeValue; r.power->gpu = 3.5; },
         [](const SystemReading& r) { return !r.power->cpu && r.power->gpu == 3.5; }},
        {"a GPU busy 250 %", [](SystemReading& r) { r.gpu.emplace().utilization = 2.5; },
         [](const SystemReading& r) { return r.gpu && !r.gpu->utilization; }},
        {"available memory over one", [](SystemReading& r) { r.memory->available = 1.1; },
         [](const SystemReading& r) { return r.memory && !r.memory->available; }},
        {"an absurd memory size: the memory part goes", [](SystemReading& r) { r.memory->total = 1ull << 62; },
         [](const SystemReading& r) { return !r.memory; }},
        {"a battery charged 300 %: the battery goes", [](SystemReading& r) { r.battery.emplace().charge = 3; },
         [](const SystemReading& r) { return !r.battery; }},
        {"a battery at 1e308 °C", [](SystemReading& r) { r.battery.emplace().temperature = hugeValue; r.battery->charge = 0.5; },
         [](const SystemReading& r) { return r.battery && !r.battery->temperature; }},
        {"a negative disk rate: that disk goes", [](SystemReading& r) { (*r.disks)[0].readBytesPerSecond = -1; },
         [](const SystemReading& r) { return r.disks->size() == 1 && (*r.disks)[0].id == "sda"; }},
        {"a volume with more available than its size",
         [](SystemReading& r) { (*r.volumes)[1].available = (*r.volumes)[1].total + 1; },
         [](const SystemReading& r) { return r.volumes->size() == 1; }},
        {"an interface receiving 1e308 bytes a second",
         [](SystemReading& r) { r.network->interfaces[2].receivedPerSecond = hugeValue; },
         [](const SystemReading& r) { return r.network->interfaces.size() == 2; }},
        {"a Wi-Fi signal of +40 dBm", [](SystemReading& r) { r.network->wifi->rssi = 40; },
         [](const SystemReading& r) { return !r.network->wifi->rssi && r.network->wifi->noise; }},
        {"a process with a negative disk rate and absurd watts",
         [](SystemReading& r) {
             // Two bad figures in one row, to show that each is removed by itself. Row 0 is pid
             // 100, which has no disk read from the sample, so the value is set here rather than
             // replaced.
             r.processes->processes[0].diskReadPerSecond = -5;
             r.processes->processes[0].watts = hugeValue;
         },
         [](const SystemReading& r) {
             // All ten rows must remain: a bad optional figure costs the process only that figure,
             // unlike the bad CPU share in the next case, which costs the row.
             return r.processes->processes.size() == 10 && !r.processes->processes[0].diskReadPerSecond &&
                    !r.processes->processes[0].watts;
         }},
        {"a process on minus one core: it goes", [](SystemReading& r) { r.processes->processes[1].cpu = -1; },
         [](const SystemReading& r) { return r.processes->processes.size() == 9; }},
        {"a process started 31,700 years ahead",
         [](SystemReading& r) { r.processes->processes[2].started = Date{1e12}; },
         [](const SystemReading& r) { return !r.processes->processes[2].started; }},
        {"a count below the rows listed", [](SystemReading& r) { r.processes->count = -5; },
         [](const SystemReading& r) { return r.processes->count == 10; }},
        {"an interval of -1e308 seconds", [](SystemReading& r) { r.interval = -hugeValue; },
         [](const SystemReading& r) { return r.interval == 0; }},
    };
    // Each case starts from a new reading, so damage from one cannot reach the next. The ten rows
    // give the sizes the cases expect: 10 when a row is kept, 9 when it goes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemReading reading = test::sampleReading(10);
        c.spoil(reading);
        const auto kept = RemoteWire::sensible(reading);
        // Must be an ASSERT, since the next lines dereference the result. It also ends the whole
        // test, so later cases do not run after such a failure.
        ASSERT_TRUE(kept.has_value());
        EXPECT_TRUE(c.heldToSense(*kept));
        // Every value that came through also crosses the wire again.
        EXPECT_NO_THROW(kept->toJson());
    }
}

TEST(RemoteSense, AReadingDatedOutOfTheLinksBoundsIsDropped) {
    // NaN is listed because every ordered comparison with it is false: a check that only asks
    // whether the date is too low or too high would accept it.
    for (double date : {-1.0, 1e12, RemoteWire::latestDate + 1, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(date);
        EXPECT_FALSE(RemoteWire::sensible(test::sampleReading(3, Date{date})).has_value());
    }
    // The latest date itself is accepted and one second more is not, so the upper bound is
    // inclusive.
    EXPECT_TRUE(RemoteWire::sensible(test::sampleReading(3, Date{RemoteWire::latestDate})).has_value());
    // Culprit minutes go through their own overload of `sensible`, which has to hold them to a
    // date bound too.
    EXPECT_FALSE(RemoteWire::sensible(test::sampleCulprits(Date{1e12})).has_value());
}

TEST(RemoteSense, TheSharersOwnCutsApplyToAnOversizedReading) {
    SystemReading reading = test::sampleReading(50000);
    // Grows the list from two volumes to 500 by repeating the first. As 64 are kept in the end,
    // equal entries count separately and are not merged.
    reading.volumes->resize(500, (*reading.volumes)[0]);
    reading.sensors->sensors.resize(1000, reading.sensors->sensors[0]);
    const auto kept = RemoteWire::sensible(std::move(reading));
    ASSERT_TRUE(kept.has_value());
    EXPECT_LE(kept->processes->processes.size(), 85u);
    // 50000 rows plus the sample's 40. The count describes the machine, so it must survive
    // although nearly all the rows are cut.
    EXPECT_EQ(kept->processes->count, 50040);
    EXPECT_EQ(kept->volumes->size(), 64u);
    EXPECT_EQ(kept->sensors->sensors.size(), 400u);
}

// The decoder drops a reading's rows past its ceilings as it reads them,
// so an oversized reading never takes the memory of its rows.
TEST(RemoteSense, DecodingKeepsAReadingsListsWithinTheirCeilings) {
    // Far more rows than either limit: the decoder stops at 400, well above the 85 that trimming
    // leaves, so the numbers checked below can only come from the decoder.
    SystemReading reading = test::sampleReading(5000);
    reading.volumes->resize(500, (*reading.volumes)[0]);
    reading.sensors->sensors.resize(1000, reading.sensors->sensors[0]);
    reading.network->interfaces[0].addresses.resize(5000, "10.0.0.1");
    // The frame has four bytes ahead of the message itself, which is why the call below decodes
    // from the fifth.
    const Bytes frame = RemoteWire::encode(RemoteMessage::reading(reading));
    // Read whole, past a reading's budget (no sharer sends lists past their
    // ceilings): the lists are cut as they are read.
    const RemoteMessage decoded =
        RemoteWire::decode(std::span(frame).subspan(4), [](const RemoteWire::MessageHead&) {
            // Grants the full message budget whatever the head says. Under a reading's own budget
            // this message could be refused before the list ceilings came into play.
            return std::optional(RemoteWire::MessageBudget{std::size_t(RemoteWire::maxMessageContent),
                                                            RemoteWire::messageNodes});
        });
    const auto* kept = decoded.as<RemoteMessage::Reading>();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->reading.processes->processes.size(), 400u);
    // Pids rise with the index, so a last pid of 499 proves that the first 400 rows were kept in
    // the order sent, not the busiest ones.
    EXPECT_EQ(kept->reading.processes->processes.back().pid, 100 + 399);
    EXPECT_EQ(kept->reading.processes->count, 5040);
    EXPECT_EQ(kept->reading.volumes->size(), 64u);
    EXPECT_EQ(kept->reading.sensors->sensors.size(), 400u);
    // An array nested inside an element of another list has a ceiling too: 4096 of the 5000
    // addresses stay.
    EXPECT_EQ(kept->reading.network->interfaces[0].addresses.size(), 4096u);
    // What follows the cut lists is read as usual.
    EXPECT_EQ(kept->reading.network->interfaces.size(), 3u);
    EXPECT_EQ(kept->reading.cpu->cores.size(), 8u);
}

TEST(RemoteSense, ValuesPastAnArraysLimitAreReadCheckedAndDropped) {
    // The rule is given the keys leading to an array and returns how many values to keep. Only an
    // array directly under the top-level "a" is limited; the largest `size_t` leaves the others
    // whole.
    const json::ListRule keepTwo = [](const std::vector<std::string>& keys) -> json::ListReading {
        return keys == std::vector<std::string>{"a"} ? std::size_t(2) : std::size_t(-1);
    };
    // The first two values of "a" stay and the object, the nested array and the 6 are dropped. The
    // inner "a" is reached through "d" and "a", so it keeps all three of its values, and "e" shows
    // that reading goes on correctly after the cut.
    const Json kept = json::parse(R"({"a":[1,[2,3],{"b":[4],"c":"x"},[[5]],6],"d":{"a":[7,8,9]},"e":1})", {}, keepTwo);
    EXPECT_EQ(json::write(kept), R"({"a":[1,[2,3]],"d":{"a":[7,8,9]},"e":1})");
    // A dropped value still counts for depth and must still be valid.
    EXPECT_THROW(json::parse(R"({"a":[1,2,[[[[1]]]]]})", json::ParseLimits{1024, 4}, keepTwo), DecodingError);
    // 1e999 is beyond the range of a double. It stands third, past the limit of two, so the error
    // shows that numbers are still checked in values nobody keeps.
    EXPECT_THROW(json::parse(R"({"a":[1,2,[1e999]]})", {}, keepTwo), DecodingError);
    // Here the third value is malformed, with a bracket where the value of "b" belongs, so
    // skipping has to follow the grammar and not just count brackets.
    EXPECT_THROW(json::parse(R"({"a":[1,2,{"b":]]})", {}, keepTwo), DecodingError);
}

TEST(RemoteSense, CulpritsWithAbsurdValuesLoseThem) {
    MinuteCulprits minute = test::sampleCulprits();
    // One entry in range, one below zero and one finite but far too large. The bad entries go
    // completely, name included, while the minute itself is kept.
    minute.cpu = {{"Fine", 0.5}, {"Negative", -1}, {"Huge", 1e300}};
    const auto kept = RemoteWire::sensible(minute);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->cpu.size(), 1u);
    EXPECT_EQ(kept->cpu[0].name, "Fine");
}

// What the client hands on: every message through the one function.
TEST(RemoteSense, ReceivedMessagesAreBoundedOrDropped) {
    RemoteHello hello = test::sampleHello();
    // Six characters over the 64 that are kept. A name that is too long is shortened and the hello
    // still arrives, whereas a reading with a bad date, just below, is dropped.
    hello.name = std::string(70, 'a');
    const auto keptHello = RemoteWire::received(RemoteMessage::hello(hello));
    ASSERT_TRUE(keptHello && keptHello->as<RemoteHello>());
    EXPECT_EQ(keptHello->as<RemoteHello>()->name.size(), 64u);

    EXPECT_FALSE(RemoteWire::received(RemoteMessage::reading(test::sampleReading(3, Date{1e12}))).has_value());
    const auto reading = RemoteWire::received(RemoteMessage::reading(test::sampleReading(500)));
    ASSERT_TRUE(reading && reading->as<RemoteMessage::Reading>());
    EXPECT_LE(reading->as<RemoteMessage::Reading>()->reading.processes->processes.size(), 85u);

    HistorySlice slice = test::sampleDaySlice(2);
    // The step is set below the 60 seconds the slice was built with, and must come back as 60 with
    // the rest of the slice still present.
    slice.step = 1;
    const auto history = RemoteWire::received(RemoteMessage::history(7, slice));
    ASSERT_TRUE(history && history->as<RemoteMessage::History>()->slice);
    EXPECT_EQ(history->as<RemoteMessage::History>()->slice->step, 60);

    // A culprit minute's table of paths is cut here, on the client's
    // thread: past fifty entries it is dropped whole, so a table of any
    // size never waits for the watcher's thread.
    for (const std::size_t count : {std::size_t(50), std::size_t(51), std::size_t(100000)}) {
        // Names the size in a failure, since the same checks run for the last size allowed, the
        // first one refused and a very large one.
        SCOPED_TRACE(count);
        std::map<std::string, std::string> paths;
        for (std::size_t i = 0; i < count; ++i) paths["App " + std::to_string(i)] = "/usr/bin/app-" + std::to_string(i);
        const auto culprits = RemoteWire::received(RemoteMessage::culprits(test::sampleCulprits(), paths));
        ASSERT_TRUE(culprits && culprits->as<RemoteMessage::Culprits>());
        // At 51 entries the table comes back empty rather than cut to 50, and the message with its
        // culprits still arrives. A cut table would pass for a complete one.
        EXPECT_EQ(culprits->as<RemoteMessage::Culprits>()->paths.size(), count == 50 ? 50u : 0u);
    }
}

} // namespace
} // namespace tavrick
