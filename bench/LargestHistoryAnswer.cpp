// The largest messages a sharer sends, and what a watcher's budget for each
// must hold (RemoteWire::readingNodes, historyAnswerNodes and the rest).
//
// History answers. A year (2024) of per-minute history of a big machine is
// written as a sharer's archive holds it: every series its recorder keeps
// for such a machine (test::bigMachineMetrics: the 25 of the machine as a
// whole, 4 clusters' load and frequency, 6 sensor groups, 8 fans, 16
// volumes' space, an accessory's 4 parts: 83), the busiest apps of every
// minute (5 of each kind, drawn from 60 apps, so that each hour sees more
// than the 10 of each kind an hour keeps), ten events each minute
// (processes started and ended, an app launched every ten minutes), the
// flows of 8 apps to addresses that change every minute, and the apps'
// paths. One day is recorded and compacted; its block is copied under every
// other day. Each answer is cut as the sharer cuts it
// (HistoryArchive::slice, then RemoteWire::bounded) and encoded as the
// message it sends. Requests:
// - a year at 3000 points, the most a request may ask for;
// - 50 hours at minutes (3000 points of minutes);
// - 36 hours at minutes, the longest span a watcher asks for at minutes
//   and the largest answer it asks for (any longer span is at most 1,100
//   points);
// - a year at the look-back's own step (a day).
// Readings: the largest a sharer sends (test::largestReading, trimmed) and
// the most a watcher keeps of one (untrimmed).
// Counters: `nodes`, what the watcher's reader holds of it (each value and
// each key, as json::ParseLimits counts them); `containers`, of them the
// objects and lists; `jsonBytes`, its text; `wireBytes`, its frame. The
// time is the watcher's decoding of the frame.
//
// Bombs, for scale: an answer of two million `{}` in one list, of 2.1
// million in lists of 3,000, of a million keys in one object, and of 2.1
// million numbers in lists of 3,000, each read within the watcher's budget
// for an awaited answer (the label says how it ended).

#include "History/HistoryArchive.h"
#include "History/HistorySlice.h"
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteLimits.h"
#include "Support/Json.h"

#include "../tests/History/SyntheticHistory.h"
#include "../tests/Remote/RemoteSamples.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace tavrick;

const Date firstDay = Date::fromUnix(1704067200);
constexpr int daysWritten = 366;
const char* const zone = "Europe/Berlin";

std::map<Metric, MinuteValue> minuteValues(std::int64_t seconds) {
    std::map<Metric, MinuteValue> values;
    const double t = static_cast<double>(seconds);
    for (const Metric& metric : test::bigMachineMetrics()) {
        const double f = 0.5 + 0.5 * std::sin(t / (300.0 + 7.0 * double(values.size())));
        values[metric] = MinuteValue{0.01 + 0.9 * f, 0.01 + 0.9 * std::min(1.0, f * 1.3)};
    }
    return values;
}

std::string app(std::int64_t n) {
    return "Application " + std::to_string(n % 60);
}

MinuteCulprits minuteCulprits(std::int64_t seconds) {
    const std::int64_t n = synthetic::minuteNumber(seconds);
    MinuteCulprits record(Date::fromUnix(static_cast<double>(n * 60)));
    for (int i = 0; i < 5; ++i) {
        record.cpu.push_back({app(n + i), 1.5 - i * 0.2});
        record.memory.push_back({app(n * 3 + i), 2e9 - i * 1e8});
        record.energy.push_back({app(n * 5 + i), 12.0 - i});
        record.disk.push_back({app(n * 7 + i), 4e6 - i * 1e5});
        record.network.push_back({app(n * 11 + i), 2e5 - i * 1e4});
    }
    return record;
}

std::map<std::string, std::string> appPaths() {
    std::map<std::string, std::string> paths;
    for (int i = 0; i < 60; ++i)
        paths[app(i)] = "/usr/share/applications/application-" + std::to_string(i) + ".desktop";
    return paths;
}

// Ten a minute: a busy machine starts and ends processes by the hundred, and
// a slice keeps 20,000 events whatever its span.
std::vector<HistoryEvent> minuteEvents(std::int64_t seconds) {
    const std::int64_t n = synthetic::minuteNumber(seconds);
    std::vector<HistoryEvent> events;
    for (int i = 0; i < 10; ++i) {
        const Date at = Date::fromUnix(static_cast<double>(n * 60) + 5.5 * i);
        if (i == 0 && n % 10 == 0)
            events.emplace_back(at, HistoryEvent::Kind::appLaunched, app(n), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, static_cast<std::int32_t>(2000 + n % 1000));
        else
            events.emplace_back(at, i % 2 ? HistoryEvent::Kind::processEnded : HistoryEvent::Kind::processStarted,
                                "worker-process-" + std::to_string((n + i) % 50), std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, static_cast<std::int32_t>(1000 + (n * 10 + i) % 30000));
    }
    return events;
}

std::vector<ConnectionFlow> minuteFlows(std::int64_t seconds) {
    const std::int64_t n = synthetic::minuteNumber(seconds);
    std::vector<ConnectionFlow> flows;
    for (int i = 0; i < 8; ++i)
        flows.push_back(ConnectionFlow{app(i), "2001:db8:" + std::to_string(n % 997) + "::" + std::to_string(i), 443,
                                       std::string("host-") + std::to_string(n % 997) + ".example.org",
                                       static_cast<double>(1000 + n % 1000), 200});
    return flows;
}

fs::path makeYear() {
    char templ[] = "/tmp/tavrick-bench-answer-XXXXXX";
    const fs::path folder = ::mkdtemp(templ);
    {
        HistoryArchive archive(folder);
        const auto start = static_cast<std::int64_t>(firstDay.unixSeconds());
        for (std::int64_t seconds = start; seconds < start + 86400; seconds += 60) {
            const Date minute = Date::fromUnix(static_cast<double>(seconds));
            archive.record(minuteValues(seconds), minute);
            archive.record(minuteCulprits(seconds), appPaths());
            for (const HistoryEvent& event : minuteEvents(seconds)) archive.record(event);
            archive.record(minuteFlows(seconds), minute);
        }
        archive.flush();
        archive.compact(firstDay.adding(2 * 86400));
    }
    const fs::path first = folder / (HistoryArchive::dayText(firstDay) + ".block");
    Bytes block;
    {
        std::ifstream in(first, std::ios::binary);
        block.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The day start sits in the block's header; everything else is relative
    // to it.
    for (int d = 1; d < daysWritten; ++d) {
        const Date day = firstDay.adding(d * 86400.0);
        Bytes copy = block;
        const auto seconds = static_cast<std::uint64_t>(static_cast<std::int64_t>(day.unixSeconds()));
        for (int i = 0; i < 8; ++i) copy[6 + i] = static_cast<std::uint8_t>(seconds >> (8 * i));
        std::ofstream out(folder / (HistoryArchive::dayText(day) + ".block"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
    }
    return folder;
}

const fs::path& year() {
    static const fs::path folder = makeYear();
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code error;
                                          fs::remove_all(year(), error);
                                      }) == 0;
    (void)removedAtExit;
    return folder;
}

// What json::parse holds of a document: each value, and each key of an
// object.
std::size_t nodesOf(const Json& value) {
    std::size_t nodes = 1;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) nodes += 1 + nodesOf(member);
    } else if (value.is_array()) {
        for (const auto& element : value) nodes += nodesOf(element);
    }
    return nodes;
}

// The objects and lists of a document.
std::size_t containersOf(const Json& value) {
    if (!value.is_object() && !value.is_array()) return 0;
    std::size_t containers = 1;
    for (const auto& element : value) containers += containersOf(element);
    return containers;
}

void answer(benchmark::State& state, Date from, Date to, double step) {
    HistoryArchive archive(year());
    HistorySlice slice = RemoteWire::bounded(archive.slice(from, to, step, zone));
    const RemoteMessage message = RemoteMessage::history(1, std::move(slice));
    const Json json = message.toJson();
    const Bytes frame = RemoteWire::encode(message);
    const std::span<const std::uint8_t> payload(frame.data() + 4, frame.size() - 4);
    const RemoteWire::BudgetRule awaited = [](const RemoteWire::MessageHead&) {
        return std::optional(RemoteWire::MessageBudget{std::size_t(RemoteWire::maxMessageContent), ~std::size_t(0)});
    };
    for (auto _ : state) {
        auto decoded = RemoteWire::decode(payload, awaited);
        benchmark::DoNotOptimize(&decoded);
    }
    const auto& kept = *message.as<RemoteMessage::History>();
    state.counters["nodes"] = double(nodesOf(json));
    state.counters["containers"] = double(containersOf(json));
    state.counters["jsonBytes"] = double(json::write(json).size());
    state.counters["wireBytes"] = double(frame.size());
    state.counters["series"] = double(kept.slice ? kept.slice->values.size() : 0);
    state.counters["points"] =
        double(kept.slice && !kept.slice->values.empty() ? kept.slice->values.begin()->second.size() : 0);
    state.counters["events"] = double(kept.slice ? kept.slice->events.size() : 0);
    state.counters["culpritHours"] = double(kept.slice ? kept.slice->culprits.size() : 0);
    state.counters["flows"] = double(kept.slice ? kept.slice->connections.size() : 0);
    state.counters["paths"] = double(kept.slice ? kept.slice->paths.size() : 0);
    if (kept.slice && !kept.slice->culprits.empty()) {
        const auto& apps = kept.slice->culprits.front().apps;
        state.counters["culpritsABucket"] =
            double(apps.cpu.size() + apps.memory.size() + apps.energy.size() + apps.disk.size() + apps.network.size());
    }
}

const Date yearEnd = firstDay.adding(366 * 86400.0);

void BM_YearAt3000Points(benchmark::State& state) {
    answer(state, firstDay, yearEnd, 366 * 86400.0 / 3000);
}
void BM_FiftyHoursAtMinutes(benchmark::State& state) {
    answer(state, firstDay.adding(100 * 86400.0), firstDay.adding(100 * 86400.0 + 3000 * 60.0), 60);
}
void BM_ThirtySixHoursAtMinutes(benchmark::State& state) {
    answer(state, firstDay.adding(100 * 86400.0), firstDay.adding(100 * 86400.0 + 129600), 60);
}
void BM_YearAtDays(benchmark::State& state) {
    answer(state, firstDay, yearEnd, HistorySlice::stepFor(366 * 86400.0));
}

void reading(benchmark::State& state, SystemReading reading) {
    const RemoteMessage message = RemoteMessage::reading(std::move(reading));
    const Json json = message.toJson();
    const Bytes frame = RemoteWire::encode(message);
    const std::span<const std::uint8_t> payload(frame.data() + 4, frame.size() - 4);
    for (auto _ : state) {
        auto decoded = RemoteWire::decode(payload);
        benchmark::DoNotOptimize(&decoded);
    }
    state.counters["nodes"] = double(nodesOf(json));
    state.counters["containers"] = double(containersOf(json));
    state.counters["jsonBytes"] = double(json::write(json).size());
}

void BM_LargestReading(benchmark::State& state) {
    reading(state, RemoteWire::trimmed(test::largestReading()));
}
void BM_LargestReadingUntrimmed(benchmark::State& state) {
    reading(state, test::largestReading());
}

void decodeBomb(benchmark::State& state, const std::string& text) {
    const Bytes payload =
        Compression::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // What the watcher lets in of the answer it awaits.
    const RemoteWire::BudgetRule awaited = [](const RemoteWire::MessageHead& head) {
        return std::optional(RemoteWire::budgetOf(head));
    };
    std::string error;
    for (auto _ : state) {
        try {
            RemoteWire::decode(payload, awaited);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    state.SetLabel(error);
}

void BM_AnswerBombOneList(benchmark::State& state) {
    std::string text = R"({"history":{"id":1,"pad":[)";
    for (int i = 0; i < 2000000; ++i) text += i ? ",{}" : "{}";
    decodeBomb(state, text + "]}}");
}
void BM_AnswerBombListsOf3000(benchmark::State& state) {
    std::string text = R"({"history":{"id":1,"pad":[)";
    for (int l = 0; l < 700; ++l) {
        text += l ? ",[" : "[";
        for (int i = 0; i < 3000; ++i) text += i ? ",{}" : "{}";
        text += "]";
    }
    decodeBomb(state, text + "]}}");
}
void BM_AnswerBombWideObject(benchmark::State& state) {
    std::string text = R"({"history":{"id":1,"pad":{)";
    for (int i = 0; i < 1000000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    decodeBomb(state, text + "}}}");
}
void BM_AnswerBombNumbers(benchmark::State& state) {
    std::string text = R"({"history":{"id":1,"pad":[)";
    for (int l = 0; l < 700; ++l) {
        text += l ? ",[" : "[";
        for (int i = 0; i < 3000; ++i) text += i ? ",0" : "0";
        text += "]";
    }
    decodeBomb(state, text + "]}}");
}

} // namespace

BENCHMARK(BM_LargestReading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestReadingUntrimmed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerBombOneList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerBombListsOf3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerBombWideObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerBombNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearAt3000Points)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyHoursAtMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThirtySixHoursAtMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearAtDays)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
