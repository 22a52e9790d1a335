/*
 * Asks logind over D-Bus which inhibitor locks are held and builds a sorted list of what keeps the
 * machine awake. `read` runs the steps in order: `listInhibitors` fetches the locks, `assertions`
 * filters them and groups them by process as key and value maps, and `blockers` looks up names and
 * owners and sorts the result. The two middle forms are plain data, so `assertions` and `blockers`
 * need no bus connection.
 */
#include "Readings/Power/SleepBlockerReader.h"

#include "Readings/Processes/ProcessSampler.h"
#include "Support/AppBundle.h"
#include "Support/Log.h"
#include "Support/Text.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <limits>

namespace tavrick {

namespace {

// Null both when the key is missing and when its value is not a string.
const std::string* text(const PowerAssertion& assertion, const char* key) {
    auto it = assertion.find(key);
    if (it == assertion.end()) return nullptr;
    return std::get_if<std::string>(&it->second);
}

// Removes ".app" wherever it occurs, not just at the end: "My.appTool.app" becomes "MyTool". The
// search resumes at the place of the cut, since the text before it has been searched.
std::string withoutAppSuffix(std::string name) {
    for (auto at = name.find(".app"); at != std::string::npos; at = name.find(".app", at)) name.erase(at, 4);
    return name;
}

// Empty pieces are skipped, so a slash at the end does no harm: "/Apps/Foo.app/" gives "Foo.app".
std::string lastComponent(const std::string& path) {
    std::string_view last;
    for (auto piece : split(path, '/'))
        if (!piece.empty()) last = piece;
    return std::string(last);
}

// Compares whole entries of the colon-separated list, so "shutdown:sleep" holds "sleep" while a
// longer word that merely contains it does not.
bool holds(const std::string& what, std::string_view lock) {
    for (auto piece : split(what, ':'))
        if (piece == lock) return true;
    return false;
}

} // namespace

// "AssertionTrueType" takes precedence when both keys are present; `assertions` sets only
// "AssertType". An unknown type gives nothing, and `blockers` skips the entry.
std::optional<SleepBlocker::Kind> SleepBlockerReader::kind(const PowerAssertion& assertion) {
    const std::string* type = text(assertion, "AssertionTrueType");
    if (!type) type = text(assertion, "AssertType");
    if (!type) return std::nullopt;
    if (*type == "PreventSystemSleep") return SleepBlocker::Kind::system;
    if (*type == "PreventUserIdleSystemSleep" || *type == "NoIdleSleepAssertion") return SleepBlocker::Kind::idle;
    if (*type == "PreventUserIdleDisplaySleep" || *type == "NoDisplaySleepAssertion")
        return SleepBlocker::Kind::display;
    return std::nullopt;
}

std::vector<std::pair<std::int32_t, std::vector<PowerAssertion>>> SleepBlockerReader::assertions(
    const std::vector<Inhibitor>& inhibitors) {
    // A vector of pairs rather than a map keeps the processes in the order logind listed them,
    // which later decides between blockers that sort as equal.
    std::vector<std::pair<std::int32_t, std::vector<PowerAssertion>>> byProcess;
    for (const auto& inhibitor : inhibitors) {
        // A lock in "delay" mode only postpones sleep for a short while, so it does not count as a
        // blocker.
        if (inhibitor.mode != "block") continue;
        // Pids are signed 32-bit numbers from here on; a larger value would turn negative in the
        // cast below.
        if (inhibitor.pid == 0 || inhibitor.pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            continue;
        const char* type = nullptr;
        // Sleep is tested first, so a lock on "sleep:idle" becomes one assertion of the heavier
        // kind, not two.
        if (holds(inhibitor.what, "sleep")) type = "PreventSystemSleep";
        else if (holds(inhibitor.what, "idle")) type = "PreventUserIdleSystemSleep";
        if (!type) continue;

        PowerAssertion assertion;
        assertion["AssertType"] = std::string(type);
        // An empty name is left out rather than stored, so that `blockers` falls back to the name
        // of the process itself.
        if (std::string who = printable(utf8Repaired(inhibitor.who), 128); !who.empty())
            assertion["Process Name"] = who;
        if (std::string why = printable(utf8Repaired(inhibitor.why), 256); !why.empty())
            assertion["AssertName"] = why;

        const auto pid = static_cast<std::int32_t>(inhibitor.pid);
        auto it = std::find_if(byProcess.begin(), byProcess.end(), [&](const auto& entry) { return entry.first == pid; });
        if (it == byProcess.end()) {
            byProcess.emplace_back(pid, std::vector<PowerAssertion>{});
            // `emplace_back` may move the entries and invalidate iterators, so `it` is taken
            // afresh before it is used.
            it = std::prev(byProcess.end());
        }
        it->second.push_back(std::move(assertion));
    }
    return byProcess;
}

std::vector<SleepBlocker> SleepBlockerReader::blockers(
    const FileSystemRoot& root, const std::vector<std::pair<std::int32_t, std::vector<PowerAssertion>>>& byProcess) {
    std::vector<SleepBlocker> list;
    for (const auto& [pid, assertions] : byProcess) {
        for (const auto& assertion : assertions) {
            auto blockerKind = kind(assertion);
            if (!blockerKind) continue;

            std::string process;
            if (const std::string* name = text(assertion, "Process Name")) process = *name;
            else if (auto name = ProcessSampler::shortName(root, pid)) process = *name;
            else process = "pid " + std::to_string(pid);
            if (process == "powerd") continue;

            // The process that holds the lock may act for another one. The path and app come from
            // that owner, while `pid` and `process` stay those of the holder.
            const std::int32_t owner = ProcessSampler::responsible(root, pid).value_or(pid);
            const auto executable = ProcessSampler::path(root, owner);

            SleepBlocker blocker;
            blocker.pid = pid;
            blocker.process = process;
            blocker.kind = *blockerKind;
            if (auto bundle = executable ? appBundlePath(*executable) : std::nullopt) {
                blocker.path = bundle;
                blocker.app = withoutAppSuffix(lastComponent(*bundle));
            } else {
                blocker.path = executable;
                std::optional<std::string> ownerName;
                // Looked up only when the owner is a different process; otherwise, or when the
                // lookup fails, the holder's name found above is used.
                if (owner != pid) ownerName = ProcessSampler::shortName(root, owner);
                blocker.app = ownerName ? *ownerName : process;
            }

            // Without an "AssertionId" the number is the count of blockers listed so far, before
            // sorting: the third one, held by pid 412, gets "412.2". Entries from `assertions`
            // carry no such id and are numbered this way.
            std::int64_t number = static_cast<std::int64_t>(list.size());
            if (auto it = assertion.find("AssertionId"); it != assertion.end())
                if (const auto* id = std::get_if<std::int64_t>(&it->second)) number = *id;
            blocker.id = std::to_string(pid) + "." + std::to_string(number);
            if (const std::string* name = text(assertion, "AssertName")) blocker.name = *name;
            if (auto it = assertion.find("AssertStartWhen"); it != assertion.end())
                if (const auto* date = std::get_if<Date>(&it->second)) blocker.since = *date;
            list.push_back(std::move(blocker));
        }
    }
    // Heavier kinds first; within a kind the oldest first, undated ones last.
    std::stable_sort(list.begin(), list.end(), [](const SleepBlocker& a, const SleepBlocker& b) {
        if (a.kind != b.kind) return a.kind > b.kind;
        if (a.since.has_value() != b.since.has_value()) return a.since.has_value();
        // Two undated blockers must compare as equal, both to keep the ordering valid and because
        // the next line reads both dates.
        if (!a.since) return false;
        return a.since->sinceReferenceDate < b.since->sinceReferenceDate;
    });
    return list;
}

SleepBlockerReader::SleepBlockerReader(FileSystemRoot root, std::string busAddress) : root_(std::move(root)) {
    // Without an address, a connection is made only for the real system root. Any other root would
    // otherwise be shown the locks of the running machine.
    if (!busAddress.empty() || root_.isSystemRoot())
        bus_ = std::make_unique<BusConnection>(std::move(busAddress), "sleep blockers");
}

SleepBlockerReader::~SleepBlockerReader() = default;

// Nothing means that there is no connection, no answer or an unreadable reply; an empty list means
// that logind answered and no locks are held.
std::optional<std::vector<Inhibitor>> SleepBlockerReader::listInhibitors() {
    if (!bus_) return std::nullopt;
    std::string errorName;
    auto reply = bus_->call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                            "ListInhibitors", {}, &errorName);
    if (!reply) {
        if (!errorName.empty() && !unansweredSaid_)
            qCDebug(logSampling) << "No sleep blockers - logind did not answer:" << errorName.c_str();
        // Once set, the flag stays set, so the message is logged once per reader and not at every
        // reading.
        unansweredSaid_ = unansweredSaid_ || !errorName.empty();
        return std::nullopt;
    }
    sd_bus_message* message = reply.get();
    if (sd_bus_message_enter_container(message, 'a', "(ssssuu)") < 0) return std::nullopt;
    std::vector<Inhibitor> inhibitors;
    for (;;) {
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        std::uint32_t uid = 0, pid = 0;
        // The strings point into the message, so `reply` must stay alive throughout the loop. Zero
        // marks the end of the array, and an error discards the entries already read.
        const int r = sd_bus_message_read(message, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        inhibitors.push_back(Inhibitor{what ? what : "", who ? who : "", why ? why : "", mode ? mode : "", uid, pid});
    }
    if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
    return inhibitors;
}

std::vector<SleepBlocker> SleepBlockerReader::read() {
    auto inhibitors = listInhibitors();
    // Callers cannot tell a failed query from a machine with no blockers; both give an empty list.
    if (!inhibitors) return {};
    return blockers(root_, assertions(*inhibitors));
}

} // namespace tavrick
