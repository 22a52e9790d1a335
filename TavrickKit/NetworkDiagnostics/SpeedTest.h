#pragma once

#include "Support/Clock.h"
#include "Support/Date.h"
#include "Support/JsonFwd.h"

#include <algorithm>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrick {

// One result of a speed test: throughput both ways, responsiveness, idle
// latency and the interface used, stamped with the time the test ended.
struct SpeedTest {
    Date date;
    std::optional<double> download; // bits per second
    std::optional<double> upload;   // bits per second
    std::optional<double> responsiveness;
    std::optional<double> idleLatency; // seconds
    std::optional<std::string> interface;

    bool operator==(const SpeedTest&) const = default;

    // {"date", "download", "upload", "responsiveness", "idleLatency",
    // "interface"}: "date" always, the others when present.
    Json toJson() const;
    static SpeedTest fromJson(const Json& json);

    // The network-quality tool, where the system has one, and the stand-in
    // used when it does not.
    static constexpr const char* networkQualityPath = "/usr/bin/networkQuality";
    // Looked up on PATH: pip puts it in /usr/local/bin or ~/.local/bin.
    static constexpr const char* speedtestCliPath = "speedtest-cli";

    // How long a test asking for `seconds` may take before its tool is
    // killed: the network-quality tool stops itself after `seconds`; the
    // stand-in has no such bound and runs its own fixed-length phases after
    // finding a server.
    static constexpr int networkQualityDeadline(int seconds) { return std::clamp(seconds, 0, 3600) + 30; }
    static constexpr int speedtestCliDeadline(int seconds) {
        return 3 * std::max(std::clamp(seconds, 0, 3600), 20) + 30;
    }

    // Runs a test of about `seconds` and answers its result, or nothing when
    // no tool is there, the tool fails or runs past its deadline, or its
    // answer holds no measurement. Blocks the calling thread for the whole
    // test: call it off the event loop.
    static std::optional<SpeedTest> run(int seconds);

    struct Tools {
        std::string networkQuality = networkQualityPath;
        std::string speedtestCli = speedtestCliPath;
    };
    // The same with the tools' paths and the clock given. A stop requested
    // through `stop` ends the tool at once and gives nothing.
    static std::optional<SpeedTest> run(int seconds, const Tools& tools, const Clock& clock,
                                        std::stop_token stop = {});
    // Whether either tool is there to run.
    static bool hasTool(const Tools& tools);

    // The network-quality tool's JSON answer ("dl_throughput",
    // "ul_throughput", "responsiveness" or "dl_responsiveness", "base_rtt" in
    // milliseconds, "interface_name"). Nothing when it is not a JSON object or
    // holds neither throughput nor the base round trip.
    static std::optional<SpeedTest> parse(std::string_view output, Date date);

    // The stand-in's JSON answer ("download" and "upload" in bits per second,
    // "ping" in milliseconds; 0 means not measured). It measures no
    // responsiveness and names no interface.
    static std::optional<SpeedTest> parseSpeedtestCli(std::string_view output, Date date);
};

} // namespace tavrick
