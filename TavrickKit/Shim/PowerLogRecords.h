#pragma once

// How journal entries become power-log records (used by the power-log
// reader and its tests).

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrick::shim {

// One journal entry: its wall-clock time and its fields.
struct JournalEntry {
    // Microseconds since 1970.
    std::uint64_t realtime = 0;
    std::map<std::string, std::string> fields;
};

using PowerLogRecord = std::vector<std::pair<std::string, std::string>>;

// The message identifiers the power log reads: systemd-sleep's start and end
// of a sleep, and logind's lid and key events that tell what woke the machine.
extern const char* const sleepStartID;
extern const char* const sleepStopID;
extern const char* const lidOpenedID;
extern const char* const powerKeyID;
extern const char* const powerKeyLongPressID;
extern const char* const suspendKeyID;
extern const char* const suspendKeyLongPressID;
extern const char* const hibernateKeyID;
extern const char* const hibernateKeyLongPressID;
// All of the above.
const std::vector<const char*>& powerLogMessageIDs();

// The records of entries in time order, of those dated in [since, until)
// (microseconds); entries outside that span only help to read the ones in it.
//
// A sleep's start is a "Sleep" record whose message names the sleep state
// between apostrophes. Its end is a "Wake" record, or a "DarkWake" record
// when the same sleep process then puts the machine to sleep again (the
// machine woke on its own, by the suspend-then-hibernate alarm, and did not
// come back to its user); a dark wake after a completed sleep is "due to RTC
// alarm". A full wake followed, before the next sleep and within 30 seconds,
// by logind's report of the lid opening or a power, suspend or hibernate key
// is "due to" the lid, the power button or the keyboard.
std::vector<PowerLogRecord> powerLogRecords(const std::vector<JournalEntry>& entries, std::uint64_t since,
                                            std::uint64_t until);

// Entries of the journal's export format (`journalctl -o export`), text and
// binary fields alike; an entry without a usable realtime stamp is dropped.
std::vector<JournalEntry> parseJournalExport(std::string_view text);

// Whether the machine's journal under `root` is kept from this user: opening
// it gave no file (`openedAny` false) while its folders (/var/log/journal and
// /run/log/journal, and a folder per machine in them) hold journal files, one
// of which `readable` says this user may not read. The journal opens for
// such a user without an error, simply empty.
bool journalDenied(bool openedAny, const FileSystemRoot& root,
                   const std::function<bool(const std::filesystem::path&)>& readable);

} // namespace tavrick::shim
