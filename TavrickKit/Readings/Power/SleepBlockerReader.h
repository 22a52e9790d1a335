#pragma once

#include "Readings/Power/BusConnection.h"
#include "Readings/Power/SleepBlocker.h"
#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavrick {

// One power assertion as a dictionary of typed values, by the assertion keys
// ("AssertType", "AssertionTrueType", "Process Name", "AssertionId",
// "AssertName", "AssertStartWhen").
using PowerAssertion = std::map<std::string, std::variant<std::string, std::int64_t, Date>>;

// An inhibitor lock as systemd-logind lists it.
struct Inhibitor {
    // Colon-separated: "sleep", "idle", "shutdown", "handle-lid-switch"...
    std::string what;
    // The holder's name for itself, and why it holds the lock.
    std::string who;
    std::string why;
    // "block" or "delay".
    std::string mode;
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
};

// What keeps the machine or its display awake, sorted: the heaviest kind
// first, the oldest first within a kind. Keeps one bus connection for all its
// reads.
class SleepBlockerReader {
public:
    // Reads the machine under `root`; logind is asked on the bus at
    // `busAddress`, or on the system bus when that is empty and `root` is this
    // machine (a recorded machine has no bus of its own).
    explicit SleepBlockerReader(FileSystemRoot root, std::string busAddress = {});
    ~SleepBlockerReader();

    // The machine's blockers: logind's inhibitors shaped as power assertions.
    // Empty when the bus or logind cannot be reached.
    std::vector<SleepBlocker> read();

    // logind's inhibitors; nothing when the bus or logind does not answer in
    // time.
    std::optional<std::vector<Inhibitor>> listInhibitors();

    // The inhibitors that keep the machine awake as power assertions, by
    // holder in order of first appearance. A "delay" lock only postpones
    // sleep for a moment and blocks nothing; a lock on sleep prevents system
    // sleep, one on idle prevents idle sleep; locks on anything else (power
    // keys, the lid, shutdown) are not sleep blockers.
    static std::vector<std::pair<std::int32_t, std::vector<PowerAssertion>>> assertions(
        const std::vector<Inhibitor>& inhibitors);

    // What an assertion prevents, from its "AssertionTrueType", else its
    // "AssertType"; nothing for any other type.
    static std::optional<SleepBlocker::Kind> kind(const PowerAssertion& assertion);

    // The blockers of the assertions, sorted; process names, responsible
    // processes and executables are looked up under `root`.
    static std::vector<SleepBlocker> blockers(
        const FileSystemRoot& root, const std::vector<std::pair<std::int32_t, std::vector<PowerAssertion>>>& byProcess);

private:
    FileSystemRoot root_;
    // None for a recorded machine.
    std::unique_ptr<BusConnection> bus_;
    bool unansweredSaid_ = false;
};

} // namespace tavrick
