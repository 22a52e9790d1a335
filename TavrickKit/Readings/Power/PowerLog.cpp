/*
 * Reads the power log for a span of local days, turns its messages into sleep and wake events, and
 * folds those into sleep sessions. Messages arrive through a C callback as key and value maps, and
 * `events` picks the useful ones by their domain. It carries a wake request forward to the next
 * wake, so it depends on the order of the messages, while `sessions` depends on the date order
 * that `events` sets up by sorting at its end.
 */
#include "Readings/Power/PowerLog.h"

#include "Shim/PowerLogJournal.h"
#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace tavrick {

const std::string PowerLog::folder;

namespace {

// A decimal number taking the whole text: no white space, no hexadecimal,
// nothing that is not finite.
std::optional<double> decimalNumber(std::string_view text) {
    // `from_chars` accepts no leading plus sign, so one is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // The first character is checked because `from_chars` would also read "inf" and "nan". A text
    // such as "-inf" gets past this and is refused by the finite test below.
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '-' || text.front() == '.'))
        return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be used up: "12.5s" stops at the "s" and gives nothing.
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    return parseDecimalInteger(text);
}

const std::string* field(const PowerLog::Record& record, const std::string& key) {
    auto it = record.find(key);
    return it == record.end() ? nullptr : &it->second;
}

// "yyyy-MM-dd HH:mm:ss" in the local time zone.
std::optional<Date> localDateTime(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd HH:mm:ss"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    // A lenient parser would roll month 13 over into the next year instead of failing.
    format.setLenient(false);
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    const UDate milliseconds = format.parse(input, position);
    // This form of `parse` reports failure through the position, not a status. The index must also
    // reach the end, or trailing text would go unnoticed.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date::fromUnix(milliseconds / 1000.0);
}

// The value of "WakeRequestChosen" is the suffix of the keys that describe the request: with "2"
// the process is read from "WakeAppName2" and the time from "WakeTime2". Only the process is
// required; a missing or unreadable time leaves the date empty, and `events` then never attaches
// the request to a wake.
std::optional<WakeRequest> wakeRequest(const PowerLog::Record& record) {
    const std::string* chosen = field(record, "WakeRequestChosen");
    if (!chosen) return std::nullopt;
    const std::string* process = field(record, "WakeAppName" + *chosen);
    if (!process) return std::nullopt;
    WakeRequest request;
    request.process = *process;
    if (const std::string* type = field(record, "WakeType" + *chosen)) request.type = *type;
    if (const std::string* info = field(record, "WakeClientInfo" + *chosen)) request.info = *info;
    if (const std::string* time = field(record, "WakeTime" + *chosen)) request.date = localDateTime(*time);
    return request;
}

// The first moment of the local day that holds `milliseconds`, and of the
// day after it.
std::optional<std::pair<UDate, UDate>> localDay(UDate milliseconds) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    calendar->setTime(milliseconds, status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    // Adding a calendar day rather than 24 hours keeps the end right on days when the clocks
    // change, which last 23 or 25 hours.
    calendar->add(UCAL_DATE, 1, status);
    const UDate next = calendar->getTime(status);
    // ICU calls do nothing once `status` holds a failure, so one check covers all the steps above.
    if (U_FAILURE(status)) return std::nullopt;
    return std::make_pair(start, next);
}

// Callback for `tavrick_power_log_read`; `context` must be the record vector whose address
// `records` passes along. Pairs with a null key or value are left out.
void collect(void* context, const char* const* keys, const char* const* values, int32_t count) {
    auto* records = static_cast<std::vector<PowerLog::Record>*>(context);
    PowerLog::Record record;
    for (int32_t i = 0; i < count; ++i)
        if (keys[i] && values[i]) record[keys[i]] = values[i]; // a repeated key keeps its last value
    records->push_back(std::move(record));
}

} // namespace

std::optional<std::vector<PowerLog::Record>> PowerLog::records(const FileSystemRoot& root, Date since, Date until,
                                                               const std::string& folder) {
    const double sinceUnix = since.unixSeconds();
    const double untilUnix = until.unixSeconds();
    // Converting a NaN or an out-of-range double to an integer is undefined, so such times are
    // refused before the casts below. Up to 1e15 seconds fits easily in 64 bits.
    if (!std::isfinite(sinceUnix) || !std::isfinite(untilUnix) || std::fabs(sinceUnix) > 1e15 ||
        std::fabs(untilUnix) > 1e15)
        return std::nullopt;
    auto first = localDay(sinceUnix * 1000);
    auto last = localDay(untilUnix * 1000);
    if (!first || !last) return std::nullopt;
    // No day is read when the span ends before the first day begins.
    if (first->first > untilUnix * 1000) return std::nullopt;
    // The journal is one log, not a file per day: it is read once, from
    // `since` to the end of the last day.
    const auto from = static_cast<std::int64_t>(sinceUnix);
    // `last->second` is the start of the day after `until`, in milliseconds. It is rounded up to
    // whole seconds so that no fraction of the last day is cut off.
    const auto to = static_cast<std::int64_t>(std::ceil(last->second / 1000));
    std::vector<Record> collected;
    // A negative result means failure, and whatever was collected until then is dropped. A log
    // with no messages in the span gives an empty list instead.
    if (tavrick_power_log_read(root.root().c_str(), folder.c_str(), from, to, &collected, collect) < 0)
        return std::nullopt;
    return collected;
}

std::optional<std::vector<PowerEvent>> PowerLog::read(const FileSystemRoot& root, Date since, Date until,
                                                      const std::string& folder) {
    auto found = records(root, since, until, folder);
    if (!found) return std::nullopt;
    return events(*found);
}

std::vector<PowerEvent> PowerLog::events(const std::vector<Record>& records) {
    std::vector<PowerEvent> events;
    std::optional<WakeRequest> remembered;
    for (const auto& record : records) {
        const std::string* time = field(record, "Time");
        auto seconds = time ? decimalNumber(*time) : std::nullopt;
        // This comes before the domain is looked at, so a wake request message without a usable
        // time is ignored too and leaves the remembered request as it was.
        if (!seconds) continue;
        PowerEvent event;
        event.date = Date::fromUnix(*seconds);
        const std::string* messageValue = field(record, "Message");
        const std::string message = messageValue ? *messageValue : std::string();
        if (const std::string* charge = field(record, "batterypercentage")) event.charge = decimalInteger(*charge);
        if (const std::string* source = field(record, "powersource")) event.onBattery = *source != "AC";

        const std::string* domain = field(record, "com.apple.iokit.domain");
        if (!domain) continue;
        if (*domain == "Sleep") {
            auto pieces = split(message, '\'');
            event.kind = PowerEvent::Kind::sleep;
            // A quoted part needs two apostrophes, hence three pieces: "state 'Idle' now" gives
            // "Idle". With fewer, the whole message is the reason.
            event.reason = pieces.size() > 2 ? std::string(pieces[1]) : message;
            events.push_back(std::move(event));
        } else if (*domain == "ClientWakeRequests") {
            // The newest request replaces the one before, and a message that names no usable
            // request clears it.
            remembered = wakeRequest(record);
        } else if (*domain == "DarkWake" || *domain == "Wake") {
            event.kind = *domain == "Wake" ? PowerEvent::Kind::wake : PowerEvent::Kind::darkWake;
            if (auto at = message.find("due to "); at != std::string::npos) {
                // 7 is the length of "due to ", so the reason starts right after it.
                std::string_view rest = std::string_view(message).substr(at + 7);
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
                while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
                event.reason = std::string(rest);
            } else {
                event.reason = message;
            }
            // The request must be dated within 120 seconds of the wake, before or after: one for
            // 10:00:00 matches a wake at 10:01:30 but not one at 10:02:30.
            if (remembered && remembered->date && std::fabs(remembered->date->secondsSince(event.date)) <= 120)
                event.requested = remembered;
            // Matched or not, a request is considered for one wake only; kept longer, it could be
            // credited to a later one.
            remembered.reset();
            events.push_back(std::move(event));
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const PowerEvent& a, const PowerEvent& b) {
        return a.date.sinceReferenceDate < b.date.sinceReferenceDate;
    });
    return events;
}

// A session opens at a sleep and closes at the next full wake; dark wakes and further sleeps in
// between belong to it. With sleep at 0 s, dark wake at 100 s, sleep at 130 s and wake at 500 s,
// there is one session ending at 500 with 30 s added to `awake`.
std::vector<SleepSession> PowerLog::sessions(const std::vector<PowerEvent>& events) {
    std::vector<SleepSession> sessions;
    std::optional<SleepSession> open;
    std::optional<Date> darkWakeStart;
    for (const auto& event : events) {
        switch (event.kind) {
        case PowerEvent::Kind::sleep:
            if (!open) {
                // An unknown power source counts as not on battery.
                open = SleepSession(event.date, event.reason, event.charge, event.onBattery == true);
            } else if (darkWakeStart) {
                open->awake += event.date.secondsSince(*darkWakeStart);
            }
            darkWakeStart.reset();
            break;
        case PowerEvent::Kind::darkWake:
            // Dark wakes and full wakes with no session open, as when the log starts after the
            // sleep, are ignored.
            if (open) {
                open->darkWakes.push_back(event);
                darkWakeStart = event.date;
            }
            break;
        case PowerEvent::Kind::wake:
            if (open) {
                // The machine can go from a dark wake straight to a full wake; the time between
                // them is added as well.
                if (darkWakeStart) open->awake += event.date.secondsSince(*darkWakeStart);
                open->end = event.date;
                open->wake = event;
                open->chargeAfter = event.charge;
                sessions.push_back(std::move(*open));
                // A moved-from optional still holds a value, so without this reset the next sleep
                // would not open a new session.
                open.reset();
                darkWakeStart.reset();
            }
            break;
        }
    }
    // The log may end while the machine is asleep; that session is kept, with no wake filled in.
    if (open) sessions.push_back(std::move(*open));
    return sessions;
}

} // namespace tavrick
