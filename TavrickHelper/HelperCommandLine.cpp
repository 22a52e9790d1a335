/*
 * Chooses between the daemon and the helper's one-time runs, and carries those runs out. `choose`
 * also gives the place of the fan test's option, from which `fanTestPlan` reads a spec and a
 * duration. The self-test and the return to automatic work straight through and give an exit code.
 * The fan test drives a boost of its own with timers, so it needs a QCoreApplication and runs the
 * event loop itself until the fans are back or the wait is over.
 */
#include "HelperCommandLine.h"

#include "EnergySampling.h"
#include "FansTakenRecord.h"
#include "Fans/HelperConstants.h"
#include "Readings/Processes/ProcessSampler.h"
#include "Readings/SampleParts.h"
#include "Readings/SystemSampler.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tavrick::HelperCommandLine {

namespace {

// `format` must take exactly one double; a result longer than the buffer is cut short.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string whole(double value) { return formatted("%.0f", value); }

} // namespace

// The order of the checks is the precedence: "--fan-test" together with "--fan-auto" gives the fan
// back to automatic. The index has a meaning for the fan test only.
Choice choose(const std::vector<std::string>& arguments) {
    auto has = [&](const char* option) { return std::find(arguments.begin(), arguments.end(), option) != arguments.end(); };
    if (has("--self-test")) return {Mode::selfTest, 0};
    if (has("--fan-auto")) return {Mode::fanAuto, 0};
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i] == "--fan-test") return {Mode::fanTest, i};
    return {Mode::daemon, 0};
}

// The whole text must be the number: "0.5x" is refused, and so is a leading space, which strtod
// would skip. "inf" and "nan" do pass, which is why `runFanTest` checks the duration itself.
std::optional<double> number(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

FanTestPlan fanTestPlan(const std::vector<std::string>& arguments, std::size_t index) {
    FanTestPlan plan;
    plan.spec = index + 1 < arguments.size() ? arguments[index + 1] : "0.25";
    std::vector<double> numbers;
    std::size_t start = 0;
    // "60-85" yields two numbers and so a curve; "0.5" yields one and becomes a fixed level; "abc"
    // or "60-" ends as the default 0.25. A dash at the end puts `start` at the size, where the
    // last piece is empty.
    while (start <= plan.spec.size()) {
        const auto dash = plan.spec.find('-', start);
        const std::string piece = plan.spec.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (!piece.empty())
            if (auto value = number(piece)) numbers.push_back(*value);
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (numbers.size() == 2)
        plan.request = FanBoostRequest::curve({numbers[0], numbers[1]});
    else
        plan.request = FanBoostRequest::level(number(plan.spec).value_or(0.25));
    if (index + 2 < arguments.size())
        if (auto seconds = number(arguments[index + 2])) plan.seconds = *seconds;
    return plan;
}

std::string fanLine(const FanState& fan, bool withRange) {
    std::string line = "  fan " + std::to_string(fan.id) + "  " + (fan.manual ? "manual   " : "automatic") +
                       "  actual " + whole(fan.actual) + "  target " + whole(fan.target);
    if (withRange) line += "  (" + whole(fan.minimum) + "\u2013" + whole(fan.maximum) + ")";
    return line;
}

void printFanReport(std::ostream& out, const std::string& title, FanBoost& boost) {
    const FanBoostStatus status = boost.status();
    std::string prefix;
    if (status.temperature) prefix = "at " + whole(*status.temperature) + " \u00b0C, ";
    out << title << " " << prefix << "level " << formatted("%.2f", status.level) << " "
        << status.message.value_or("") << "\n";
    // Taking the notes empties them, so each report lists only those that came since the one
    // before.
    for (const auto& note : boost.takeRecentNotes()) out << "    " << note << "\n";
    for (const auto& fan : status.fans) out << fanLine(fan, true) << "\n";
    out.flush();
}

int runSelfTest(std::ostream& out, const HelperSettings& settings, std::shared_ptr<ToolLauncher> launcher,
                std::shared_ptr<HelperLog> log) {
    const auto pids = ProcessSampler::listPIDs(settings.root);
    std::size_t read = 0;
    for (auto pid : pids)
        if (ProcessSampler::rawUsage(settings.root, pid)) ++read;
    out << "helper " << HelperConstants::version << ": read " << read << " of "
        << ProcessSampler::listPIDs(settings.root).size() << " processes as uid " << ::getuid() << "\n";
    out.flush();

    // The callback holds `settings` by reference, which works because `energy` ends with this
    // function.
    EnergySampling energy(
        std::move(launcher), settings.relayExecutable,
        [&settings](std::int64_t milliseconds) {
            auto arguments = HelperConstants::powerRelayArguments(milliseconds);
            if (settings.relayTakesPaths)
                arguments.insert(arguments.end(),
                                 {"-r", settings.root.root().string(), "-o", settings.relayFile().string()});
            return arguments;
        },
        SystemClock::shared(), std::move(log));
    // The self-test is the only demander: any fixed number names it.
    constexpr std::uint64_t selfTest = 1;
    const auto result = energy.setDemand(5000, selfTest);
    out << "power relay: " << (result.running ? "running" : "not running") << " " << result.error.value_or("")
        << "\n";
    out.flush();
    // The demand ends before the function does. The outcome of the relay is told in the text
    // alone: the exit code is 0 even when it is not running.
    energy.stopAll();
    return 0;
}

int runFanAuto(std::ostream& out, const HelperSettings& settings, const OpenControl& open) {
    // An empty `open` counts as no settable fans. There is then nothing to give back, so the run
    // still succeeds.
    auto control = open ? open() : nullptr;
    if (!control) {
        out << "This computer has no fans whose speed can be set.\n";
        out.flush();
        return 0;
    }
    const auto stillManual = control->setAllAutomatic();
    for (const auto& note : control->takeNotes()) out << "  " << note << "\n";
    for (const auto& fan : control->fans()) out << fanLine(fan, false) << "\n";
    if (!stillManual.empty()) {
        std::string list;
        for (auto fan : stillManual) list += (list.empty() ? "" : ", ") + std::to_string(fan);
        out << "Still manual: fan " << list << ". Restarting the computer gives them back.\n";
        out.flush();
        // Leaving here keeps any record in place, so that the next start still finds fans to give
        // back.
        return 1;
    }
    // An empty set removes the file; this is reached only when no fan is still manual.
    FansTakenRecord::save(settings.fansTakenFile(), {});
    out << "Every fan is back on automatic.\n";
    out.flush();
    return 0;
}

int runFanTest(std::ostream& out, const HelperSettings& settings, const FanTestPlan& plan, const OpenControl& open,
               std::shared_ptr<HelperLog> log, int interrupt) {
    // A duration that is not a finite number of seconds is no test.
    if (!std::isfinite(plan.seconds) || plan.seconds > 1e9) {
        out << "Fan boost did not start.\n";
        out.flush();
        return 1;
    }
    FanBoost::Environment environment;
    environment.openControl = open;
    // The sampler is made at the first reading and kept for the later ones. It sits behind a
    // shared pointer because std::function needs a callable that can be copied, which one holding
    // a unique_ptr is not.
    environment.readSensors = [root = settings.root, sampler = std::make_shared<std::unique_ptr<SystemSampler>>()]()
        -> std::optional<SensorsReading> {
        if (!*sampler) *sampler = std::make_unique<SystemSampler>(root);
        return (*sampler)->read(SampleParts::sensors).sensors;
    };
    environment.clock = SystemClock::shared();
    environment.log = std::move(log);
    environment.record = settings.fansTakenFile();
    FanBoost boost(std::move(environment));
    // The test's own request, apart from any client's.
    constexpr std::uint64_t test = 0;

    printFanReport(out, "Before:", boost);
    // `apply` runs the first tick itself, so the "0 s" report already shows what the boost did. A
    // refusal by the firmware still counts as ok here and appears as the message in that report.
    const auto applied = boost.apply(plan.request, test);
    if (!applied.ok) {
        out << applied.message.value_or("Fan boost did not start.") << "\n";
        out.flush();
        return 1;
    }
    out << "Boost " << plan.spec << " for " << static_cast<long long>(std::trunc(plan.seconds))
        << " s; Ctrl-C ends it early.\n";
    printFanReport(out, "0 s:", boost);

    bool done = false;
    double elapsed = 0;
    double waited = 0;
    int status = 0;
    QTimer poll;
    // Reached from the ticker or from the interrupt; `done` lets the first one through and
    // silences the ticker's reports. Withdrawing the request runs a tick that gives the fans back,
    // and the boost's own timer retries those that resist while `poll` merely watches.
    auto finish = [&] {
        if (done) return;
        done = true;
        boost.apply(FanBoostRequest::level(0), test);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            std::string title;
            if (boost.hasRequests()) {
                if (waited < 10) {
                    waited += 0.5;
                    return;
                }
                title = "After: a fan still reads manual (restart the computer to be sure):";
            } else if (!boost.releasing().empty() && waited < 10) {
                // Each look that still finds a fan releasing adds 0.5, so after twenty of them
                // `waited` is 10 and the next look reports the fan as still manual.
                waited += 0.5;
                return;
            } else {
                title = boost.releasing().empty() ? "After (given back to the firmware):"
                                                  : "After: a fan still reads manual (restart the computer to be sure):";
            }
            poll.stop();
            printFanReport(out, title, boost);
            // 0 needs both: no fan left to release and no request left in the boost.
            status = boost.releasing().empty() && !boost.hasRequests() ? 0 : 1;
            QCoreApplication::exit(status);
        });
        poll.start(0);
        poll.setInterval(500);
    };
    QSocketNotifier* sigint = nullptr;
    // A negative descriptor means the test has no interrupt and ends by its duration alone.
    if (interrupt >= 0) {
        sigint = new QSocketNotifier(interrupt, QSocketNotifier::Read);
        QObject::connect(sigint, &QSocketNotifier::activated, [&, interrupt] {
            signalfd_siginfo info{};
            // Reads every waiting signal, since the notifier would fire again for what is left.
            // The descriptor must be non-blocking, or the read after the last signal would stall
            // the event loop.
            while (::read(interrupt, &info, sizeof info) == sizeof info) {
            }
            finish();
        });
    }
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (done) return;
        // Time is counted in ticks of two seconds, so a test of 5 s reports at 2, 4 and 6 and ends
        // at 6. A duration of zero or less ends at the first tick.
        elapsed += 2;
        printFanReport(out, formatted("%.0f s:", elapsed), boost);
        if (plan.seconds <= elapsed) finish();
    });
    ticker.start(2000);
    // The handlers refer to this function's locals, which live on because the loop runs inside it
    // until `poll` calls exit.
    QCoreApplication::exec();
    // The notifier has no parent, so it is deleted here, before the caller gets control of the
    // descriptor back.
    delete sigint;
    return status;
}

} // namespace tavrick::HelperCommandLine
