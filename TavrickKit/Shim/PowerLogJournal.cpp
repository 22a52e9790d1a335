/*
 * Turns systemd journal entries about sleeps, lid openings and key presses into key-value records
 * and hands them one by one to a C callback. The reader at the end opens a journal, filters it by
 * message ID, copies entries from a span widened on both sides, sorts them by time and passes them
 * to the classifier. The classifier looks at the neighbours of each sleep end to tell a dark wake
 * from a full one and to find its cause. A separate parser builds the same entries from export
 * text, and a folder check tells an unreadable journal from one that has no sleeps.
 */
#include "Shim/PowerLogJournal.h"

#include "Shim/PowerLogRecords.h"
#include "Shim/ShimRoot.h"

#include "Support/FileSystemRoot.h"

#include <systemd/sd-journal.h>
#include <systemd/sd-messages.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <unistd.h>

namespace tavrick::shim {

// The header's extern declarations give these constants external linkage; a const pointer at
// namespace scope would otherwise be private to this file.
const char* const sleepStartID = SD_MESSAGE_SLEEP_START_STR;
const char* const sleepStopID = SD_MESSAGE_SLEEP_STOP_STR;
const char* const lidOpenedID = SD_MESSAGE_LID_OPENED_STR;
const char* const powerKeyID = SD_MESSAGE_POWER_KEY_STR;
const char* const powerKeyLongPressID = SD_MESSAGE_POWER_KEY_LONG_PRESS_STR;
const char* const suspendKeyID = SD_MESSAGE_SUSPEND_KEY_STR;
const char* const suspendKeyLongPressID = SD_MESSAGE_SUSPEND_KEY_LONG_PRESS_STR;
const char* const hibernateKeyID = SD_MESSAGE_HIBERNATE_KEY_STR;
const char* const hibernateKeyLongPressID = SD_MESSAGE_HIBERNATE_KEY_LONG_PRESS_STR;

// An ID missing from this list is never matched by the journal reader, so an event that the
// classifier should see has to be added here too.
const std::vector<const char*>& powerLogMessageIDs() {
    static const std::vector<const char*> ids{sleepStartID,          sleepStopID,      lidOpenedID,
                                              powerKeyID,            powerKeyLongPressID, suspendKeyID,
                                              suspendKeyLongPressID, hibernateKeyID,   hibernateKeyLongPressID};
    return ids;
}

namespace {

constexpr std::uint64_t causeWindow = 30'000'000; // microseconds after a wake

// A missing field reads the same as an empty one, so callers that need the difference must test
// for emptiness.
std::string field(const JournalEntry& entry, const char* name) {
    auto it = entry.fields.find(name);
    return it == entry.fields.end() ? std::string() : it->second;
}

bool is(const JournalEntry& entry, const char* id) { return field(entry, "MESSAGE_ID") == id; }

// What a logind event after a wake says woke the machine, in words the wake
// causes are told by; nothing for other entries.
const char* wakeCause(const JournalEntry& entry) {
    const std::string id = field(entry, "MESSAGE_ID");
    if (id == lidOpenedID) return "lid opened";
    if (id == powerKeyID || id == powerKeyLongPressID) return "power button";
    if (id == suspendKeyID || id == suspendKeyLongPressID || id == hibernateKeyID || id == hibernateKeyLongPressID)
        return "keyboard";
    return nullptr;
}

// The fraction is padded to six digits, as a remainder of 42 would otherwise read as .42:
// 1700000000000042 gives "1700000000.000042".
std::string timeText(std::uint64_t microseconds) {
    std::string fraction = std::to_string(microseconds % 1'000'000);
    return std::to_string(microseconds / 1'000'000) + "." + std::string(6 - fraction.size(), '0') + fraction;
}

bool failedSleep(const std::string& message) { return message.rfind("Failed", 0) == 0; }

} // namespace

// Needs entries in ascending time order, because neighbours are found by index. Lid and key
// entries yield no record of their own; they only supply the cause of a wake.
std::vector<PowerLogRecord> powerLogRecords(const std::vector<JournalEntry>& entries, std::uint64_t since,
                                            std::uint64_t until) {
    std::vector<PowerLogRecord> records;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& entry = entries[i];
        const bool start = is(entry, sleepStartID);
        const bool stop = is(entry, sleepStopID);
        if (!start && !stop) continue;
        const bool inSpan = entry.realtime >= since && entry.realtime < until;
        std::string message = field(entry, "MESSAGE");
        if (start) {
            if (inSpan)
                records.push_back({{"Time", timeText(entry.realtime)},
                                   {"com.apple.iokit.domain", "Sleep"},
                                   {"Message", message}});
            continue;
        }

        // The next start or end of a sleep, and whether a logind event tells
        // what woke the machine before it.
        std::optional<std::size_t> next;
        // The first cause in the window wins, but the scan runs on past the window, since the next
        // sleep event decides whether the wake is dark. For a wake at 100 s, a power key at 112 s
        // counts as the cause and one at 131 s does not.
        const char* cause = nullptr;
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            if (is(entries[j], sleepStartID) || is(entries[j], sleepStopID)) {
                next = j;
                break;
            }
            if (!cause && entries[j].realtime <= entry.realtime + causeWindow) cause = wakeCause(entries[j]);
        }
        // logind may log the event a moment before the sleep process logs its
        // end, while the sleep has begun.
        for (std::size_t j = i; j-- > 0 && !cause;) {
            if (is(entries[j], sleepStartID) || is(entries[j], sleepStopID)) break;
            cause = wakeCause(entries[j]);
        }
        // The process ID must be present, because two entries without one would compare equal as
        // empty strings. If process 812 logs start, end, start, end, the first end is a dark wake
        // and the second a full one.
        const bool dark = next && is(entries[*next], sleepStartID) && !field(entry, "_PID").empty() &&
                          field(entries[*next], "_PID") == field(entry, "_PID");
        if (!inSpan) continue;
        if (dark) {
            // A dark wake ignores any lid or key cause. After a failed sleep the message stays as
            // logged, though the record is still a dark wake.
            if (!failedSleep(message)) message += " Wake due to RTC alarm";
        } else if (cause) {
            message += std::string(" Wake due to ") + cause;
        }
        records.push_back({{"Time", timeText(entry.realtime)},
                           {"com.apple.iokit.domain", dark ? "DarkWake" : "Wake"},
                           {"Message", message}});
    }
    return records;
}

// Fields gather in one pending entry until an empty line closes it. A field name repeated within
// an entry keeps its last value.
std::vector<JournalEntry> parseJournalExport(std::string_view text) {
    std::vector<JournalEntry> entries;
    JournalEntry current;
    bool any = false;
    // Closes the pending entry and starts a fresh one whether or not it was kept, so no field
    // leaks into the next. Several empty lines in a row add nothing.
    auto finish = [&] {
        if (any) {
            auto stamp = current.fields.find("__REALTIME_TIMESTAMP");
            if (stamp != current.fields.end()) {
                std::uint64_t value = 0;
                const auto& digits = stamp->second;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // The whole stamp must be digits that fit 64 bits; "12x", an empty value or an
                // overflowing number drops the entry.
                if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size()) {
                    current.realtime = value;
                    entries.push_back(std::move(current));
                }
            }
        }
        current = JournalEntry{};
        any = false;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.empty()) {
            finish();
            at = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        const auto equals = line.find('=');
        if (equals != std::string_view::npos) {
            // Only the first equals sign separates name from value, so a value may contain more of
            // them.
            current.fields[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
            any = true;
            at = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        // A binary field: the name's line, a little-endian 64-bit size, the
        // bytes and a line end.
        if (end == std::string_view::npos || end + 1 + 8 > text.size()) break;
        std::uint64_t size = 0;
        // Starts at the last byte, the most significant: bytes 5, 1 and six zeros give 1 * 256 + 5
        // = 261.
        for (int k = 7; k >= 0; --k) size = size << 8 | static_cast<unsigned char>(text[end + 1 + k]);
        const std::size_t dataAt = end + 1 + 8;
        // Comparing with the bytes left avoids an overflow that adding a huge size to the offset
        // could cause. A cut-off field ends the parse, and the fields read before it still go to
        // the final close.
        if (size > text.size() - dataAt) break;
        current.fields[std::string(line)] = std::string(text.substr(dataAt, size));
        any = true;
        at = dataAt + size;
        // The line end after the data must be consumed here, or it would read as an empty line and
        // split the entry.
        if (at < text.size() && text[at] == '\n') ++at;
    }
    finish();
    return entries;
}

bool journalDenied(bool openedAny, const FileSystemRoot& root,
                   const std::function<bool(const std::filesystem::path&)>& readable) {
    if (openedAny) return false;
    namespace fs = std::filesystem;
    // Uses its own error code, so a failed file check does not stop the folder walk around it.
    auto isJournal = [](const fs::directory_entry& entry) {
        std::error_code error;
        return entry.is_regular_file(error) && entry.path().extension() == ".journal";
    };
    for (const char* folder : {"/var/log/journal", "/run/log/journal"}) {
        std::error_code error;
        // A folder that is missing or cannot be listed sets the error and is passed over, so it
        // does not count as denied.
        for (fs::directory_iterator it(root.path(folder), error), end; !error && it != end; it.increment(error)) {
            if (isJournal(*it) && !readable(it->path())) return true;
            if (!it->is_directory(error)) continue;
            // A folder per machine id.
            std::error_code inner;
            for (fs::directory_iterator file(it->path(), inner); !inner && file != end; file.increment(inner))
                if (isJournal(*file) && !readable(file->path())) return true;
        }
    }
    return false;
}

} // namespace tavrick::shim

namespace {

using tavrick::shim::JournalEntry;

// The journal returns "NAME=value" in memory it owns and may reuse on a later call, so the value
// is copied out without its prefix. The length is explicit because the data need not end in a null
// byte.
std::optional<std::string> dataField(sd_journal* journal, const char* name) {
    const void* data = nullptr;
    size_t length = 0;
    if (sd_journal_get_data(journal, name, &data, &length) < 0 || !data) return std::nullopt;
    const std::size_t prefix = std::strlen(name) + 1; // "NAME="
    if (length < prefix) return std::nullopt;
    return std::string(static_cast<const char*>(data) + prefix, length - prefix);
}

} // namespace

extern "C" int32_t tavrick_power_log_read(const char* rootPath, const char* path, int64_t since, int64_t until, void* context,
                                          tavrick_power_log_callback callback) {
    const tavrick::FileSystemRoot root = tavrick::shim::rootOf(rootPath);
    sd_journal* journal = nullptr;
    int opened;
    if (path && *path) opened = sd_journal_open_directory(&journal, root.path(path).c_str(), 0);
    else if (root.isSystemRoot()) opened = sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM);
    else opened = sd_journal_open_directory(&journal, root.root().c_str(), SD_JOURNAL_OS_ROOT | SD_JOURNAL_SYSTEM);
    if (opened < 0 || !journal) return -1;
    // The machine's journal opens for a user outside the groups that may
    // read it, with none of its files: that is no journal without sleeps.
    if (!(path && *path)) {
        const bool openedAny =
            sd_journal_has_persistent_files(journal) > 0 || sd_journal_has_runtime_files(journal) > 0;
        if (tavrick::shim::journalDenied(
                openedAny, root, [](const std::filesystem::path& file) { return ::access(file.c_str(), R_OK) == 0; })) {
            sd_journal_close(journal);
            return -1;
        }
    }

    const std::uint64_t from = since > 0 ? static_cast<std::uint64_t>(since) * 1'000'000 : 0;
    // An end too large for microseconds is clamped to the maximum, so the largest int64_t means no
    // upper limit. Zero or less gives an empty span and a count of 0.
    const std::uint64_t to = until <= 0 ? 0
                             : static_cast<std::uint64_t>(until) > std::numeric_limits<std::uint64_t>::max() / 1'000'000
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : static_cast<std::uint64_t>(until) * 1'000'000;
    // Entries around the span tell whether a wake at its edge was dark and
    // what caused it.
    constexpr std::uint64_t margin = 600ULL * 1'000'000;
    // Both edges saturate instead of wrapping: a start of 1000 s reads from 400 s, and one of 300
    // s reads from 0.
    const std::uint64_t readFrom = from > margin ? from - margin : 0;
    const std::uint64_t readTo = to > std::numeric_limits<std::uint64_t>::max() - margin ? to : to + margin;

    std::vector<JournalEntry> entries;
    if (to > from) {
        // Matches on the same field are alternatives, so an entry with one of these IDs passes.
        for (const char* id : tavrick::shim::powerLogMessageIDs()) {
            const std::string match = std::string("MESSAGE_ID=") + id;
            sd_journal_add_match(journal, match.c_str(), 0);
        }
        sd_journal_seek_realtime_usec(journal, readFrom);
        while (sd_journal_next(journal) > 0 && entries.size() < 1'000'000) {
            std::uint64_t realtime = 0;
            if (sd_journal_get_realtime_usec(journal, &realtime) < 0) continue;
            if (realtime < readFrom) continue;
            if (realtime >= readTo) break;
            JournalEntry entry;
            entry.realtime = realtime;
            // These are the only fields the classifier looks at.
            for (const char* name : {"MESSAGE_ID", "MESSAGE", "_PID"})
                if (auto value = dataField(journal, name)) entry.fields[name] = *value;
            entries.push_back(std::move(entry));
        }
    }
    sd_journal_close(journal);

    // Entries of several journal files interleave by time, but a clock that
    // was set back can still break the order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const JournalEntry& a, const JournalEntry& b) { return a.realtime < b.realtime; });
    // Gets the requested span rather than the widened one, so entries from the margins serve as
    // context and yield no records.
    const auto records = tavrick::shim::powerLogRecords(entries, from, to);
    int32_t count = 0;
    for (const auto& record : records) {
        if (count == std::numeric_limits<int32_t>::max()) break;
        const char* keys[128];
        const char* values[128];
        int32_t n = 0;
        for (const auto& [key, value] : record) {
            if (n == 128) break;
            // The pointers refer to strings inside the records, which outlive the call; a receiver
            // that keeps the text must copy it.
            keys[n] = key.c_str();
            values[n] = value.c_str();
            ++n;
        }
        // Without a callback the records are still counted.
        if (callback) callback(context, keys, values, n);
        ++count;
    }
    return count;
}
