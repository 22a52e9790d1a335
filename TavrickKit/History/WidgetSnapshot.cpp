/*
 * Turns a widget snapshot into JSON and back, and keeps it as one file in a per-user shared
 * folder. Saving encodes the whole snapshot first and then replaces the file atomically; loading
 * reads the file within a size limit, parses it and gives none on a decoding failure. The folder
 * comes from the environment on each call, and the overloads that take a folder do the real work.
 * The lookups and the minute slots are plain computations on data in memory.
 */
#include "History/WidgetSnapshot.h"
#include "Support/Json.h"

#include "Support/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tavrick {

namespace {

// A snapshot is a few kilobytes; anything far larger is not one.
constexpr std::size_t maxFileBytes = 4u << 20;

// Takes the code as an argument because the failures reach it in two ways: through errno from
// mkdir and as the return value of writeFileAtomically.
[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Replaces `folder/name` with the bytes atomically, making the folder
// (private to the user) when it is missing.
void writeAtomically(const std::filesystem::path& folder, std::string_view name, const std::string& bytes) {
    std::error_code error;
    // With an error code given, a failed check does not throw but counts as a missing folder, and
    // mkdir below then settles the matter.
    if (!std::filesystem::is_directory(folder, error)) {
        // Only the parents are made here, with default permissions; the last folder is left to
        // mkdir so that it gets mode 0700 from the start. An error here is not looked at, because
        // mkdir then fails too and reports it. EEXIST is accepted since another process may make
        // the folder between the check and this call.
        std::filesystem::create_directories(folder.parent_path(), error);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throwErrno(errno, "cannot create the folder " + folder.string());
    }
    const std::filesystem::path target = folder / std::string(name);
    if (const int code = writeFileAtomically(target, bytes, 0600); code != 0)
        throwErrno(code, "cannot replace " + target.string());
}

// The cast matters: a negative char passed to isxdigit is undefined behaviour, and bytes above 127
// can be negative.
bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The upper-case form of a UUID text (8-4-4-4-12 hex digits), or none.
std::optional<std::string> uuidText(const std::string& text) {
    // 36 is 32 digits and 4 hyphens, the hyphens at indexes 8, 13, 18 and 23.
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
        } else {
            if (!isHex(out[i])) return std::nullopt;
            out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
        }
    }
    return out;
}

// The lookups return references, so a missing key needs an empty vector that outlives the call;
// these two last as long as the program.
const std::vector<std::optional<double>> noSeries;
const std::vector<Culprit> noCulprits;

} // namespace

// These names are the keys of `hour` in the saved file. Renaming one leaves the series in files
// already written unfound.
std::string_view WidgetSnapshot::rawValue(Series series) {
    switch (series) {
    case Series::cpu:
        return "cpu";
    case Series::gpu:
        return "gpu";
    case Series::memory:
        return "memory";
    case Series::temperature:
        return "temperature";
    case Series::power:
        return "power";
    case Series::received:
        return "received";
    case Series::sent:
        return "sent";
    }
    return "cpu";
}

// Searches through rawValue, so each name is spelled in one place only. The match is exact, case
// included.
std::optional<WidgetSnapshot::Series> WidgetSnapshot::seriesFromRaw(std::string_view raw) {
    for (Series series : allSeries)
        if (rawValue(series) == raw) return series;
    return std::nullopt;
}

// The keys must match those in fromJson. Every field is optional there, so a key changed on one
// side would read as an absent value and not as an error.
Json WidgetSnapshot::Values::toJson() const {
    Json object = Json::object();
    json::setOptional(object, "cpu", cpu);
    json::setOptional(object, "gpu", gpu);
    json::setOptional(object, "memory", memory);
    json::setOptional(object, "memoryUsed", memoryUsed);
    json::setOptional(object, "memoryTotal", memoryTotal);
    json::setOptional(object, "pressure", pressure);
    json::setOptional(object, "temperature", temperature);
    json::setOptional(object, "power", power);
    json::setOptional(object, "received", received);
    json::setOptional(object, "sent", sent);
    json::setOptional(object, "battery", battery);
    json::setOptional(object, "charging", charging);
    json::setOptional(object, "diskFree", diskFree);
    json::setOptional(object, "diskTotal", diskTotal);
    return object;
}

WidgetSnapshot::Values WidgetSnapshot::Values::fromJson(const Json& json) {
    Values values;
    values.cpu = json::optional<double>(json, "cpu");
    values.gpu = json::optional<double>(json, "gpu");
    values.memory = json::optional<double>(json, "memory");
    values.memoryUsed = json::optional<std::uint64_t>(json, "memoryUsed");
    values.memoryTotal = json::optional<std::uint64_t>(json, "memoryTotal");
    values.pressure = json::optional<MemoryPressure>(json, "pressure");
    values.temperature = json::optional<double>(json, "temperature");
    values.power = json::optional<double>(json, "power");
    values.received = json::optional<double>(json, "received");
    values.sent = json::optional<double>(json, "sent");
    values.battery = json::optional<double>(json, "battery");
    values.charging = json::optional<bool>(json, "charging");
    values.diskFree = json::optional<std::int64_t>(json, "diskFree");
    values.diskTotal = json::optional<std::int64_t>(json, "diskTotal");
    return values;
}

Json WidgetSnapshot::OtherMac::toJson() const {
    const auto text = uuidText(id);
    // Thrown while encoding, so save() fails before it touches the file, and one bad identifier
    // stops the whole snapshot.
    if (!text) throw EncodingError("The identifier " + id + " is not a UUID.");
    Json object = Json::object();
    json::set(object, "id", *text);
    json::set(object, "name", name);
    json::set(object, "isConnected", isConnected);
    json::setOptional(object, "cpu", cpu);
    json::setOptional(object, "memory", memory);
    json::setOptional(object, "temperature", temperature);
    json::setOptional(object, "power", power);
    json::setOptional(object, "lastHeard", lastHeard);
    return object;
}

WidgetSnapshot::OtherMac WidgetSnapshot::OtherMac::fromJson(const Json& json) {
    OtherMac mac;
    // The identifier is held to the same form as in toJson and comes back in upper case, so a
    // lower-case one in the file does not equal its own text after loading. An invalid one makes
    // load() give none for the entire snapshot.
    const auto id = uuidText(json::required<std::string>(json, "id"));
    if (!id) throw DecodingError("Attempted to decode UUID from invalid UUID string.");
    mac.id = *id;
    mac.name = json::required<std::string>(json, "name");
    mac.isConnected = json::required<bool>(json, "isConnected");
    mac.cpu = json::optional<double>(json, "cpu");
    mac.memory = json::optional<double>(json, "memory");
    mac.temperature = json::optional<double>(json, "temperature");
    mac.power = json::optional<double>(json, "power");
    mac.lastHeard = json::optional<Date>(json, "lastHeard");
    return mac;
}

Json WidgetSnapshot::toJson() const {
    Json object = Json::object();
    json::set(object, "date", date);
    json::set(object, "name", name);
    json::setOptional(object, "model", model);
    json::set(object, "celsius", celsius);
    json::set(object, "now", now);
    json::set(object, "hour", hour);
    json::set(object, "busiest", busiest);
    json::set(object, "others", others);
    return object;
}

WidgetSnapshot WidgetSnapshot::fromJson(const Json& json) {
    WidgetSnapshot snapshot;
    snapshot.date = json::required<Date>(json, "date");
    snapshot.name = json::required<std::string>(json, "name");
    // The model is the one key here that may be absent; the others are required, even when their
    // lists are empty.
    snapshot.model = json::optional<std::string>(json, "model");
    snapshot.celsius = json::required<bool>(json, "celsius");
    snapshot.now = json::required<Values>(json, "now");
    snapshot.hour = json::required<std::map<std::string, std::vector<std::optional<double>>>>(json, "hour");
    snapshot.busiest = json::required<std::map<std::string, std::vector<Culprit>>>(json, "busiest");
    snapshot.others = json::required<std::vector<OtherMac>>(json, "others");
    return snapshot;
}

std::optional<std::filesystem::path> WidgetSnapshot::folder() {
    std::filesystem::path base;
    // Only an absolute path counts. With XDG_DATA_HOME set to "data" and HOME to "/home/u", the
    // base is /home/u/.local/share. An empty variable fails the test as well, since its first
    // character is the terminator.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / std::string(appGroup);
}

std::optional<WidgetSnapshot> WidgetSnapshot::load() {
    const auto shared = folder();
    if (!shared) return std::nullopt;
    return load(*shared);
}

std::optional<WidgetSnapshot> WidgetSnapshot::load(const std::filesystem::path& folder) {
    std::ifstream in(folder / std::string(fileName), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    // The last, short block makes read() fail yet still leaves bytes, hence the gcount() test. A
    // file of 100,000 bytes comes as 65,536, then 34,464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Checked after each block, so memory use stays within the limit plus one block however
        // large the file is. A file of exactly 4,194,304 bytes still passes.
        if (bytes.size() > maxFileBytes) return std::nullopt;
    }
    // The loop ends the same way on an input error as at the end of the file; this keeps a partly
    // read text from being parsed.
    if (in.bad()) return std::nullopt;
    try {
        // The parser can fail with either of two exception types, and both mean no snapshot.
        // Others, such as running out of memory, pass through to the caller.
        return fromJson(json::parse(bytes, json::ParseLimits{maxFileBytes, 16}));
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void WidgetSnapshot::save() const {
    const auto shared = folder();
    if (!shared) return;
    save(*shared);
}

void WidgetSnapshot::save(const std::filesystem::path& folder) const {
    // Encoding first: a number that is not finite fails here, before any file
    // is touched.
    const std::string bytes = json::write(toJson());
    writeAtomically(folder, fileName, bytes);
}

std::optional<std::filesystem::path> WidgetSnapshot::iconURL(std::string_view app) {
    const auto shared = folder();
    if (!shared) return std::nullopt;
    return iconURL(*shared, app);
}

std::filesystem::path WidgetSnapshot::iconURL(const std::filesystem::path& folder, std::string_view app) {
    std::string file(app);
    // A slash would split the name into folders: "AC/DC" becomes "AC_DC.png". Icons must be
    // written and looked up through this same mapping.
    for (char& c : file)
        if (c == '/') c = '_';
    file += ".png";
    return folder / std::string(iconFolder) / file;
}

// The reference points into this snapshot, or to the shared empty series, so it must not be kept
// longer than the snapshot.
const std::vector<std::optional<double>>& WidgetSnapshot::operator[](Series series) const {
    auto it = hour.find(std::string(rawValue(series)));
    return it == hour.end() ? noSeries : it->second;
}

const std::vector<Culprit>& WidgetSnapshot::busiestApps(CulpritKind kind) const {
    // The qualifier is needed because the member rawValue, which takes a Series, hides the
    // namespace's function for culprit kinds.
    auto it = busiest.find(std::string(tavrick::rawValue(kind)));
    return it == busiest.end() ? noCulprits : it->second;
}

std::vector<std::optional<double>> WidgetSnapshot::minutes(const std::vector<HistoryPoint>& points, Date end,
                                                           std::int64_t count) {
    // Must come before the cast below, which would turn a negative count into a huge size.
    if (count <= 0) return {};
    const auto slotCount = static_cast<std::size_t>(count);
    const Date start = end.adding(-60.0 * static_cast<double>(count));
    std::vector<double> sums(slotCount, 0);
    std::vector<std::int64_t> numbers(slotCount, 0);
    for (const auto& point : points) {
        // Keeps the difference below positive, so the cast to an unsigned slot is sound.
        if (!(start < point.date && point.date <= end)) continue;
        const double minutes = std::trunc(point.date.secondsSince(start) / 60);
        // With 60 slots ending at 12:00, a point at 11:01:30 lies 90 seconds in and falls into
        // slot 1. One at 12:00 gives 60, past the end, and is held to slot 59.
        const auto slot = std::min(static_cast<std::size_t>(minutes), slotCount - 1);
        sums[slot] += point.value;
        numbers[slot] += 1;
    }
    std::vector<std::optional<double>> out(slotCount);
    // Points of 0.2 and 0.4 in one slot give 0.3. A slot without points is skipped, which avoids a
    // division by zero and leaves it absent, not 0.
    for (std::size_t i = 0; i < slotCount; ++i)
        if (numbers[i] > 0) out[i] = sums[i] / static_cast<double>(numbers[i]);
    return out;
}

} // namespace tavrick
