// The history archive over a synthetic year: 365 block files of a realistic
// day (45 series, five busiest apps per kind, 300 events and 20 connections
// in every minute).
//
// - AppendMinute: one closed minute (values, culprits, connections, an
//   event) encoded into the open head; AppendAndFlushMinute adds the write
//   and the fsync that the monitor's save costs.
// - CompactDay: a full day's head (with a block of the same day beside it)
//   turned into a block.
// - ReadDayAtMinutes: a slice of one compacted day at 60 s; cold is a fresh
//   archive (no day in its caches), warm the same archive again.
// - ReadYearAtDays: a slice of the whole year at 86400 s (hour records of
//   365 blocks) in Europe/Berlin; cold and warm as above (the hour cache
//   holds 62 days, so a warm year still decodes most blocks). The days are
//   decoded on up to eight threads while the slice adds up those already
//   read: wall time, and CPU of every thread.
// - ReadYearHoursCold: the hour records of each day through hours(), one
//   day after the other, without slicing.
// "Cold" is about the archive's own caches: the files stay in the page cache.
// - ReadYearAtDaysDiskCold: as ReadYearAtDaysCold with the year's files also
//   out of the page cache before each read (every file evicted with
//   posix_fadvise after a sync, and, when the process may, every clean page
//   of the machine dropped through /proc/sys/vm/drop_caches).
//
// Goals: a minute appends in well under a millisecond; a day compacts in
// under a second; a day reads in under 100 ms; a year at days reads in 150
// ms or less with its files out of the page cache.
// Measured (Release at -O2, an 8-core VM; medians of 3): append 23 us, with
// flush 218 us (99 us CPU); compact 77 ms (a 1.8 MB head into a 525 kB
// block); a day at minutes 32 ms cold, 20 ms warm; a year at days 557 ms
// cold, 596 ms warm.
// With the days of a long look-back decoded on up to four threads and the
// slice adding up flows and culprits as they come (RelWithDebInfo, the
// shared VM at a load of 11-21, medians of 5): a year at days 500 ms wall
// and 533 ms CPU cold (836 ms wall, 724 ms CPU before), 218-350 ms warm.
// With only the few kilobytes of each day's hour sections read from disk
// (two reads a day, no read-ahead), a wholly covered day's hour flows added
// up while they are decoded (about 200 flows a day handed over instead of
// 1440) and the slice adding up days while later ones are still decoded
// (Release, the 8-core VM at a load of 5-8, each benchmark in its own
// process, medians of 3 in 3 runs): a year at days 125-159 ms wall with the
// files out of the page cache (263-307 before), 106-118 ms cold (179-221
// before), 111-151 ms warm (176-184 before).
// The slice's own thread is the longest chain: it adds up every day while
// the reading threads share the decoding. Cut without changing any result:
// one- and two-byte varints and single bytes read inline; the slice's
// culprit tables flat and addressed by a hash of the name, ranked through
// views; sorted events left as they are; the days the slice is done with
// freed on the reading threads as it goes, instead of the whole year staying
// in memory to be freed by the slice at the end; a day's flows added up in
// open-addressed tables; culprit lists reserved; ASCII names taken as they
// are. Instructions (callgrind, one cold read of the year, every thread):
// 1.44 G (2.11 G before), 0.24 G of them on the slice's thread (0.53 G);
// of what is left, LZFSE decoding of the sections is 0.38 G and the hour
// records' maps (made and freed) most of the rest. Release, the shared
// 8-core VM in a quiet spell (load 6) between loads of 12-30, each benchmark
// in its own process, 3 runs (before in brackets): a year at days 115-165
// ms wall, 563-603 ms CPU with the files out of the page cache (191-241,
// 686-879); 58-71 ms wall, 231-249 ms CPU cold (93-119, 256-294); 54-59 ms
// wall warm (96-114).

#include "History/HistoryArchive.h"
#include "History/Format/HistoryBlock.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tavrick;

// 2024-01-01 00:00:00 UTC.
const Date firstDay = Date::fromUnix(1704067200);
constexpr int daysInYear = 365;

std::vector<Metric> series() {
    std::vector<Metric> out = {Metric::cpuUser(),
                               Metric::cpuSystem(),
                               Metric::gpu(),
                               Metric::memoryPressure(),
                               Metric::memoryUsed(),
                               Metric::swapUsed(),
                               Metric::networkIn(),
                               Metric::networkOut(),
                               Metric::diskRead(),
                               Metric::diskWrite(),
                               Metric::systemPower(),
                               Metric::socPower(),
                               Metric::cpuPower(),
                               Metric::gpuPower(),
                               Metric::anePower(),
                               Metric::batteryPower(),
                               Metric::batteryCharge(),
                               Metric::batteryPlugged(),
                               Metric::batteryHealth(),
                               Metric::batteryCycles(),
                               Metric::batteryCapacity(),
                               Metric::routerLatency(),
                               Metric::internetLatency(),
                               Metric::routerLoss(),
                               Metric::internetLoss(),
                               Metric::fan(0),
                               Metric::fan(1)};
    for (const char* cluster : {"E", "P"}) {
        out.push_back(Metric::cluster(cluster));
        out.push_back(Metric::clusterFrequency(cluster));
    }
    for (SensorGroup group : {SensorGroup::cpu, SensorGroup::gpu, SensorGroup::memory, SensorGroup::storage,
                              SensorGroup::battery, SensorGroup::other})
        out.push_back(Metric::temperature(group));
    for (const char* volume : {"/", "/home", "/var", "/media/backup"}) {
        out.push_back(Metric::volumeAvailable(volume));
        out.push_back(Metric::volumeTotal(volume));
    }
    return out;
}

std::string app(int i) {
    return "Application " + std::to_string(i);
}

struct MinuteRecords {
    std::map<Metric, MinuteValue> values;
    MinuteCulprits culprits;
    std::vector<ConnectionFlow> flows;
};

MinuteRecords minuteRecords(const std::vector<Metric>& metrics, Date minute, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    MinuteRecords records;
    for (const auto& metric : metrics) {
        const double mean = 1000 * unit(random);
        records.values[metric] = MinuteValue{mean, mean * (1 + unit(random))};
    }
    records.culprits = MinuteCulprits(minute);
    for (CulpritKind kind : allCulpritKinds)
        for (int i = 0; i < 5; ++i)
            records.culprits[kind].push_back({app(static_cast<int>(random() % 40)), 100 * unit(random)});
    for (int i = 0; i < 20; ++i) {
        const int address = static_cast<int>(random() % 200);
        records.flows.push_back(ConnectionFlow{app(address % 40), "198.51.100." + std::to_string(address), 443,
                                               "host" + std::to_string(address) + ".example.net",
                                               double(random() % 100000), double(random() % 10000)});
    }
    return records;
}

std::map<std::string, std::string> appPaths() {
    std::map<std::string, std::string> paths;
    for (int i = 0; i < 40; ++i) paths[app(i)] = "/usr/lib/apps/" + std::to_string(i) + "/bin/app";
    return paths;
}

HistoryEvent eventAt(Date date, int i) {
    return HistoryEvent(date, i % 2 ? HistoryEvent::Kind::processStarted : HistoryEvent::Kind::appLaunched, app(i % 40),
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1000 + i);
}

// A realistic day, all of it recorded.
HistoryDay realisticDay(Date start) {
    std::mt19937 random(42);
    const auto metrics = series();
    HistoryDay day(start);
    for (int m = 0; m < 1440; ++m) {
        auto records = minuteRecords(metrics, day.dateOfMinute(m), random);
        for (auto& [metric, value] : records.values) day.values[metric][m] = value;
        day.culprits[m] = std::move(records.culprits);
        day.connections[m] = std::move(records.flows);
    }
    for (int i = 0; i < 300; ++i) day.events.push_back(eventAt(start.adding(i * 288.0), i));
    day.paths = appPaths();
    return day;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The year's folder, made once: one block encoded, copied under every day
// with the day start in its header changed.
fs::path makeYear() {
    char templ[] = "/tmp/tavrick-bench-year-XXXXXX";
    const fs::path made = ::mkdtemp(templ);
    const Bytes block = HistoryBlock::encode(realisticDay(firstDay));
    for (int d = 0; d < daysInYear; ++d) {
        const Date day = firstDay.adding(d * 86400.0);
        Bytes copy = block;
        const auto seconds = static_cast<std::uint64_t>(static_cast<std::int64_t>(day.unixSeconds()));
        for (int i = 0; i < 8; ++i) copy[6 + i] = static_cast<std::uint8_t>(seconds >> (8 * i));
        writeFile(made / (HistoryArchive::dayText(day) + ".block"), copy);
    }
    return made;
}

const fs::path& year() {
    static const fs::path folder = makeYear();
    // Registered after the path exists, so it runs before the path goes.
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code error;
                                          fs::remove_all(year(), error);
                                      }) == 0;
    (void)removedAtExit;
    return folder;
}

fs::path scratch(const std::string& name) {
    const fs::path path = fs::temp_directory_path() / ("tavrick-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

void AppendMinute(benchmark::State& state) {
    const fs::path folder = scratch("append");
    const auto metrics = series();
    const auto paths = appPaths();
    std::mt19937 random(1);
    {
        HistoryArchive archive(folder);
        std::int64_t minute = 0;
        for (auto _ : state) {
            state.PauseTiming();
            // Minutes go on from day to day as they do in use: a minute the
            // head already holds is not stored again, so wrapping round to
            // the day's start would measure only that check.
            const Date at = firstDay.adding(60.0 * static_cast<double>(minute++));
            auto records = minuteRecords(metrics, at, random);
            state.ResumeTiming();
            archive.record(records.values, at);
            archive.record(records.culprits, paths);
            archive.record(records.flows, at);
            archive.record(eventAt(at.adding(5), static_cast<int>(minute)));
            if (minute % 1440 == 0) {
                state.PauseTiming();
                archive.flush();
                state.ResumeTiming();
            }
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(AppendMinute)->Unit(benchmark::kMicrosecond);

void AppendAndFlushMinute(benchmark::State& state) {
    const fs::path folder = scratch("flush");
    const auto metrics = series();
    const auto paths = appPaths();
    std::mt19937 random(1);
    {
        HistoryArchive archive(folder);
        std::int64_t minute = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const Date at = firstDay.adding(60.0 * static_cast<double>(minute++));
            auto records = minuteRecords(metrics, at, random);
            state.ResumeTiming();
            archive.record(records.values, at);
            archive.record(records.culprits, paths);
            archive.record(records.flows, at);
            archive.record(eventAt(at.adding(5), static_cast<int>(minute)));
            archive.flush();
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(AppendAndFlushMinute)->Unit(benchmark::kMicrosecond);

void CompactDay(benchmark::State& state) {
    const fs::path folder = scratch("compact");
    // A full day's head, made once and copied back before each compaction.
    Bytes head;
    {
        HistoryArchive archive(folder);
        const auto metrics = series();
        const auto paths = appPaths();
        std::mt19937 random(3);
        for (int m = 0; m < 1440; ++m) {
            const Date at = firstDay.adding(m * 60.0);
            auto records = minuteRecords(metrics, at, random);
            archive.record(records.values, at);
            archive.record(records.culprits, paths);
            archive.record(records.flows, at);
            if (m % 5 == 0) archive.record(eventAt(at.adding(7), m));
        }
        archive.flush();
    }
    const fs::path headPath = folder / (HistoryArchive::dayText(firstDay) + ".head");
    {
        std::ifstream in(headPath, std::ios::binary);
        head.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    state.counters["head bytes"] = static_cast<double>(head.size());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(folder / (HistoryArchive::dayText(firstDay) + ".block"));
        writeFile(headPath, head);
        HistoryArchive archive(folder);
        state.ResumeTiming();
        if (archive.compact(firstDay.adding(2 * 86400)) != 1) state.SkipWithError("the day was not compacted");
    }
    state.counters["block bytes"] =
        static_cast<double>(fs::file_size(folder / (HistoryArchive::dayText(firstDay) + ".block")));
    fs::remove_all(folder);
}
BENCHMARK(CompactDay)->Unit(benchmark::kMillisecond);

void ReadDayAtMinutesCold(benchmark::State& state) {
    year(); // made before the clock runs
    const Date day = firstDay.adding(180 * 86400.0);
    for (auto _ : state) {
        HistoryArchive archive(year());
        const auto slice = archive.slice(day, day.adding(86400), 60, "UTC");
        benchmark::DoNotOptimize(slice.values.size());
    }
}
BENCHMARK(ReadDayAtMinutesCold)->Unit(benchmark::kMillisecond);

void ReadDayAtMinutesWarm(benchmark::State& state) {
    const Date day = firstDay.adding(180 * 86400.0);
    HistoryArchive archive(year());
    archive.slice(day, day.adding(86400), 60, "UTC");
    for (auto _ : state) {
        const auto slice = archive.slice(day, day.adding(86400), 60, "UTC");
        benchmark::DoNotOptimize(slice.values.size());
    }
}
BENCHMARK(ReadDayAtMinutesWarm)->Unit(benchmark::kMillisecond);

void ReadYearAtDaysCold(benchmark::State& state) {
    year(); // made before the clock runs
    for (auto _ : state) {
        HistoryArchive archive(year());
        const auto slice = archive.slice(firstDay, firstDay.adding(daysInYear * 86400.0), 86400, "Europe/Berlin");
        if (slice.values.at(Metric::cpuUser()).size() < 360) state.SkipWithError("the year was not read");
    }
}
// The read decodes days on a few threads: CPU counts all of them.
BENCHMARK(ReadYearAtDaysCold)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Puts the year's files out of the page cache, as after a reboot.
void evictYear() {
    ::sync();
    for (const auto& entry : fs::directory_iterator(year())) {
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    // Inodes and folders too, where the process may ask for it.
    if (FILE* drop = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        std::fputs("3", drop);
        std::fclose(drop);
    }
}

void ReadYearAtDaysDiskCold(benchmark::State& state) {
    year(); // made before the clock runs
    for (auto _ : state) {
        state.PauseTiming();
        evictYear();
        state.ResumeTiming();
        HistoryArchive archive(year());
        const auto slice = archive.slice(firstDay, firstDay.adding(daysInYear * 86400.0), 86400, "Europe/Berlin");
        if (slice.values.at(Metric::cpuUser()).size() < 360) state.SkipWithError("the year was not read");
    }
}
BENCHMARK(ReadYearAtDaysDiskCold)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// Only the loading part of the above: each day's hour records, no slicing.
void ReadYearHoursCold(benchmark::State& state) {
    year(); // made before the clock runs
    for (auto _ : state) {
        HistoryArchive archive(year());
        std::size_t flows = 0;
        for (int d = 0; d < daysInYear; ++d)
            if (auto hours = archive.hours(firstDay.adding(d * 86400.0))) flows += hours->connections.size();
        benchmark::DoNotOptimize(flows);
    }
}
BENCHMARK(ReadYearHoursCold)->Unit(benchmark::kMillisecond);

void ReadYearAtDaysWarm(benchmark::State& state) {
    HistoryArchive archive(year());
    archive.slice(firstDay, firstDay.adding(daysInYear * 86400.0), 86400, "Europe/Berlin");
    for (auto _ : state) {
        const auto slice = archive.slice(firstDay, firstDay.adding(daysInYear * 86400.0), 86400, "Europe/Berlin");
        benchmark::DoNotOptimize(slice.values.size());
    }
}
BENCHMARK(ReadYearAtDaysWarm)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
