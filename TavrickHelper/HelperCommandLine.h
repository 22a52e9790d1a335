#pragma once

#include "FanBoost.h"
#include "HelperSettings.h"
#include "ToolLauncher.h"
#include "Fans/FanBoostRequest.h"
#include "Fans/FanControl.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The helper's diagnostic modes for a person at a terminal: a self-test,
// giving every fan back to automatic, and a timed Fan Boost test. They
// print plain lines and exit 0 or 1; without their options the program is
// the daemon.
namespace HelperCommandLine {

enum class Mode { selfTest, fanAuto, fanTest, daemon };
struct Choice {
    Mode mode = Mode::daemon;
    // Where "--fan-test" stands.
    std::size_t fanTestIndex = 0;
};
// "--self-test" anywhere, else "--fan-auto" anywhere, else the first
// "--fan-test", else the daemon; whole arguments, case-sensitive.
Choice choose(const std::vector<std::string>& arguments);

// A whole text as a real number (no blank before or after); nothing otherwise.
std::optional<double> number(const std::string& text);

struct FanTestPlan {
    FanBoostRequest request = FanBoostRequest::level(0.25);
    // The level or curve as typed, or "0.25".
    std::string spec;
    double seconds = 30;
};
// The request and duration following "--fan-test" at `index`: a level, or
// a curve from two numbers joined by "-".
FanTestPlan fanTestPlan(const std::vector<std::string>& arguments, std::size_t index);

// "  fan 0  manual     actual 2000  target 2000" (with the range when asked).
std::string fanLine(const FanState& fan, bool withRange);
// The title line, fan control's latest notes and a line per fan.
void printFanReport(std::ostream& out, const std::string& title, FanBoost& boost);

using OpenControl = std::function<std::unique_ptr<FanControl>()>;

int runSelfTest(std::ostream& out, const HelperSettings& settings, std::shared_ptr<ToolLauncher> launcher,
                std::shared_ptr<HelperLog> log);
int runFanAuto(std::ostream& out, const HelperSettings& settings, const OpenControl& open);
// Runs the event loop until the test ends; `interrupt` is a signalfd for
// SIGINT (or -1).
int runFanTest(std::ostream& out, const HelperSettings& settings, const FanTestPlan& plan, const OpenControl& open,
               std::shared_ptr<HelperLog> log, int interrupt);

} // namespace HelperCommandLine

} // namespace tavrick
