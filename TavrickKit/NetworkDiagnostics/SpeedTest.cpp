/*
 * Measures the connection by running an external command-line tool and turning its JSON output
 * into a SpeedTest, which can also be written to and read from JSON. A run takes the first tool it
 * finds, bounds it by a deadline and an output cap, and hands the text to that tool's own parser.
 * Both parsers treat a value of the wrong type as absent, convert latency to seconds and give
 * nothing when neither throughput nor latency was measured.
 */
#include "NetworkDiagnostics/SpeedTest.h"
#include "Support/Json.h"

#include "Support/ToolRunner.h"

#include <algorithm>

namespace tavrick {

namespace {

// 4 MiB (4 << 20 = 4194304 bytes), used both as the limit on a tool's output and as the parser's
// input limit, so the two agree.
constexpr std::size_t maxOutputBytes = 4u << 20;

std::optional<Json> parseObject(std::string_view output) {
    try {
        Json json = json::parse(output, json::ParseLimits{maxOutputBytes, 64});
        if (!json.is_object()) return std::nullopt;
        return json;
    } catch (const DecodingError&) {
        // Only a decoding failure becomes an empty result; other exceptions still reach the
        // caller.
        return std::nullopt;
    }
}

// A key's value when it is a JSON number; anything else counts as absent.
std::optional<double> number(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

} // namespace

Json SpeedTest::toJson() const {
    Json object = Json::object();
    json::set(object, "date", date);
    json::setOptional(object, "download", download);
    json::setOptional(object, "upload", upload);
    json::setOptional(object, "responsiveness", responsiveness);
    json::setOptional(object, "idleLatency", idleLatency);
    json::setOptional(object, "interface", interface);
    return object;
}

SpeedTest SpeedTest::fromJson(const Json& json) {
    SpeedTest test;
    test.date = json::required<Date>(json, "date");
    test.download = json::optional<double>(json, "download");
    test.upload = json::optional<double>(json, "upload");
    test.responsiveness = json::optional<double>(json, "responsiveness");
    test.idleLatency = json::optional<double>(json, "idleLatency");
    test.interface = json::optional<std::string>(json, "interface");
    return test;
}

std::optional<SpeedTest> SpeedTest::parse(std::string_view output, Date date) {
    auto object = parseObject(output);
    if (!object) return std::nullopt;
    SpeedTest test;
    test.date = date;
    test.download = number(*object, "dl_throughput");
    test.upload = number(*object, "ul_throughput");
    test.responsiveness = number(*object, "responsiveness");
    // The fallback is for a missing or non-numeric key: a reported 0 is a present value and is
    // kept.
    if (!test.responsiveness) test.responsiveness = number(*object, "dl_responsiveness");
    // Milliseconds to seconds: a base_rtt of 25 is stored as 0.025.
    if (auto rtt = number(*object, "base_rtt")) test.idleLatency = *rtt / 1000.0;
    if (auto it = object->find("interface_name"); it != object->end() && it->is_string())
        test.interface = it->get<std::string>();
    // Responsiveness or an interface name alone does not make a result.
    if (!test.download && !test.upload && !test.idleLatency) return std::nullopt;
    return test;
}

std::optional<SpeedTest> SpeedTest::parseSpeedtestCli(std::string_view output, Date date) {
    auto object = parseObject(output);
    if (!object) return std::nullopt;
    // The tool starts every measurement at 0 and leaves it there when that
    // part of the test was skipped.
    auto measured = [&](const char* key) -> std::optional<double> {
        auto value = number(*object, key);
        // Negative values are dropped along with 0.
        if (value && *value > 0) return value;
        return std::nullopt;
    };
    SpeedTest test;
    test.date = date;
    test.download = measured("download");
    test.upload = measured("upload");
    if (auto ping = measured("ping")) test.idleLatency = *ping / 1000.0;
    if (!test.download && !test.upload && !test.idleLatency) return std::nullopt;
    return test;
}

std::optional<SpeedTest> SpeedTest::run(int seconds) { return run(seconds, Tools{}, *SystemClock::shared()); }

bool SpeedTest::hasTool(const Tools& tools) {
    return findTool(tools.networkQuality) || findTool(tools.speedtestCli);
}

std::optional<SpeedTest> SpeedTest::run(int seconds, const Tools& tools, const Clock& clock, std::stop_token stop) {
    // A tool that hangs is killed at its deadline.
    if (auto networkQuality = findTool(tools.networkQuality)) {
        ToolLimits limits{std::chrono::seconds(networkQualityDeadline(seconds)), maxOutputBytes};
        auto output = runTool(*networkQuality, {"-c", "-M", std::to_string(seconds)}, limits, stop);
        // Once this tool is found its failure ends the run; the other one is not tried.
        if (!output) return std::nullopt;
        // The clock is read after the tool has exited, which makes the date the end of the test.
        return parse(*output, clock.now());
    }
    if (auto speedtestCli = findTool(tools.speedtestCli)) {
        // The requested length affects only the deadline here, as the tool is not told of it: 10
        // seconds counts as the minimum 20, giving 3 * 20 + 30 = 90.
        ToolLimits limits{std::chrono::seconds(speedtestCliDeadline(seconds)), maxOutputBytes};
        auto output = runTool(*speedtestCli, {"--json", "--secure"}, limits, stop);
        if (!output) return std::nullopt;
        return parseSpeedtestCli(*output, clock.now());
    }
    return std::nullopt;
}

} // namespace tavrick
