/*
 * Lists the programs that hold the machine awake, as told by logind over D-Bus. The inhibitor
 * locks are fetched, turned into assertion dictionaries grouped by process, and then resolved into
 * sorted blockers with an owning app and path. The dictionary step gives the last stage one input
 * form, and keys it finds missing there have fallbacks. A failed bus call ends in an empty list,
 * not an error.
 */
#include "SleepBlockerReader.h"

#include "ProcessSampler.h"
#include "History/CulpritRanking.h"
#include "Support/Text.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <limits>

namespace tavrick {

namespace {

// A slow or stuck logind must not hold up a tick.
constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;

// Gives null both when the key is missing and when its value isn't a string. The pointer looks
// into the assertion and lasts only as long as that entry.
const std::string* text(const PowerAssertion& assertion, const char* key) {
    auto it = assertion.find(key);
    if (it == assertion.end()) return nullptr;
    return std::get_if<std::string>(&it->second);
}

std::string withoutAppSuffix(std::string name) {
    // The search resumes where the text was cut, so "X.app.app" becomes "X".
    for (auto at = name.find(".app"); at != std::string::npos; at = name.find(".app", at)) name.erase(at, 4);
    return name;
}

std::string lastComponent(const std::string& path) {
    std::string_view last;
    for (auto piece : split(path, '/'))
        if (!piece.empty()) last = piece;
    return std::string(last);
}

bool holds(const std::string& what, std::string_view lock) {
    // Whole pieces are compared, not substrings: "shutdown:sleep" holds "sleep", but
    // "handle-suspend-key" doesn't hold "suspend".
    for (auto piece : split(what, ':'))
        if (piece == lock) return true;
    return false;
}

} // namespace

std::optional<SleepBlocker::Kind> SleepBlockerReader::kind(const PowerAssertion& assertion) {
    const std::string* type = text(assertion, "AssertionTrueType");
    // AssertType is consulted only when AssertionTrueType is missing; a true type that matches no
    // name below gives nothing.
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
    std::vector<std::pair<std::int32_t, std::vector<PowerAssertion>>> byProcess;
    for (const auto& inhibitor : inhibitors) {
        // Locks in "delay" mode only postpone sleep for a short while, so they don't count as
        // blockers.
        if (inhibitor.mode != "block") continue;
        // Pid 0 names no process, and a value above the int32 maximum wouldn't survive the cast
        // below.
        if (inhibitor.pid == 0 || inhibitor.pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            continue;
        const char* type = nullptr;
        // Sleep is tested first and one lock makes one assertion, so "idle:sleep" counts as a
        // sleep lock alone. Locks with neither word are dropped.
        if (holds(inhibitor.what, "sleep")) type = "PreventSystemSleep";
        else if (holds(inhibitor.what, "idle")) type = "PreventUserIdleSystemSleep";
        if (!type) continue;

        PowerAssertion assertion;
        assertion["AssertType"] = std::string(type);
        // An empty name is left out instead of stored, so that blockers falls back to the name of
        // the process.
        if (std::string who = printable(utf8Repaired(inhibitor.who), 128); !who.empty())
            assertion["Process Name"] = who;
        if (std::string why = printable(utf8Repaired(inhibitor.why), 256); !why.empty())
            assertion["AssertName"] = why;

        const auto pid = static_cast<std::int32_t>(inhibitor.pid);
        // A linear search keeps processes in the order they first appear: pids 7, 9, 7 give 7 with
        // two assertions, then 9 with one.
        auto it = std::find_if(byProcess.begin(), byProcess.end(), [&](const auto& entry) { return entry.first == pid; });
        if (it == byProcess.end()) {
            byProcess.emplace_back(pid, std::vector<PowerAssertion>{});
            // Adding to the vector may move its storage and invalidate the iterator, so it is
            // taken anew.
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
            // The name given in the assertion wins, then the short name of the process, then a
            // text such as "pid 812". The check for "powerd" below needs the final name.
            if (const std::string* name = text(assertion, "Process Name")) process = *name;
            else if (auto name = ProcessSampler::shortName(root, pid)) process = *name;
            else process = "pid " + std::to_string(pid);
            if (process == "powerd") continue;

            // The pid and process name stay those of the lock's holder, while path and app come
            // from the responsible process. Without one, the holder is its own owner.
            const std::int32_t owner = ProcessSampler::responsible(root, pid).value_or(pid);
            const auto executable = ProcessSampler::path(root, owner);

            SleepBlocker blocker;
            blocker.pid = pid;
            blocker.process = process;
            blocker.kind = *blockerKind;
            // Inside a bundle, the app is named after the bundle's folder, so one ending in
            // "Foo.app" gives "Foo". Otherwise the path is the executable, which may be empty, and
            // the app is the owner's short name or the process name.
            if (auto bundle = executable ? CulpritRanking::bundlePath(*executable) : std::nullopt) {
                blocker.path = bundle;
                blocker.app = withoutAppSuffix(lastComponent(*bundle));
            } else {
                blocker.path = executable;
                std::optional<std::string> ownerName;
                if (owner != pid) ownerName = ProcessSampler::shortName(root, owner);
                blocker.app = ownerName ? *ownerName : process;
            }

            // Without an AssertionId, the number is the row's position before sorting. Assertions
            // built from inhibitors carry none, so if the first two rows belong to pid 812 they
            // become "812.0" and "812.1".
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
        // Two undated rows count as equal, which the sort needs for a consistent order; being
        // stable, it leaves them in the order they were added.
        if (!a.since) return false;
        return a.since->sinceReferenceDate < b.since->sinceReferenceDate;
    });
    return list;
}

std::optional<std::vector<Inhibitor>> SleepBlockerReader::listInhibitors(const std::string& address) {
    sd_bus* bus = nullptr;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::optional<std::vector<Inhibitor>> result;

    auto connect = [&]() -> bool {
        if (address.empty()) return sd_bus_open_system(&bus) >= 0;
        if (sd_bus_new(&bus) < 0) return false;
        // The address and the client flag must be set before the bus is started, because starting
        // connects and, for a bus client, sends the greeting the broker expects.
        return sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
               sd_bus_start(bus) >= 0;
    };

    // The loop runs once; its break statements bring failures to the shared release calls below.
    // The pointers start as null, which the sd-bus unref functions accept, so it doesn't matter
    // how far the steps got.
    do {
        if (!connect()) break;
        sd_bus_set_method_call_timeout(bus, callTimeoutMicroseconds);
        if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "ListInhibitors") < 0)
            break;
        // Only ask a logind that is running; never start one for this.
        sd_bus_message_set_auto_start(call, 0);
        if (sd_bus_call(bus, call, callTimeoutMicroseconds, &error, &reply) < 0) break;
        if (sd_bus_message_enter_container(reply, 'a', "(ssssuu)") < 0) break;
        std::vector<Inhibitor> inhibitors;
        bool failed = false;
        for (;;) {
            const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
            std::uint32_t uid = 0, pid = 0;
            // The result is positive for an entry, 0 at the end of the array and negative on an
            // error.
            int r = sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
            if (r < 0) failed = true;
            if (r <= 0) break;
            // The strings belong to the reply and last only until it is released; null ones become
            // empty.
            inhibitors.push_back(Inhibitor{what ? what : "", who ? who : "", why ? why : "", mode ? mode : "", uid, pid});
        }
        if (failed || sd_bus_message_exit_container(reply) < 0) break;
        // Set only once the whole array has been read, so a broken reply gives nothing instead of
        // a partial list. A machine without locks gives an empty list, which is a success.
        result = std::move(inhibitors);
    } while (false);

    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return result;
}

std::vector<SleepBlocker> SleepBlockerReader::read(const FileSystemRoot& root) {
    // A recorded machine has no bus of its own.
    if (!root.isSystemRoot()) return {};
    auto inhibitors = listInhibitors();
    if (!inhibitors) return {};
    return blockers(root, assertions(*inhibitors));
}

} // namespace tavrick
