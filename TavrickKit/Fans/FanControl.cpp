/*
 * Finds the fans whose mode and target can be written, then reads them and switches them between
 * automatic and manual. open looks up each fan's keys once and stores them by fan number; the
 * later reads and writes work from that table. A setter writes, then polls the mode byte until it
 * shows the wanted value, and adds what happened to a shared list of notes that takeNotes empties.
 * The destructor only closes the connection, so setAllAutomatic has to run first when the fans
 * should return to the system.
 */
#include "Fans/FanControl.h"

#include "Shim/SmcConnection.h"
#include "Support/Log.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tavrick {

namespace {

// The attribute bit that open requires on a fan's mode and target keys.
constexpr std::uint8_t writableBit = 0x40;

// "(ok)", or the controller's answer as an unsigned hexadecimal number.
std::string resultText(std::int32_t result) {
    if (result == 0) return "(ok)";
    char buffer[32];
    // The cast keeps a negative result readable: the -1 used here for a write that was not
    // attempted prints as 0xffffffff.
    std::snprintf(buffer, sizeof buffer, "(SMC 0x%x)", static_cast<unsigned>(static_cast<std::uint32_t>(result)));
    return buffer;
}

// A speed truncated toward zero to a whole number.
std::string number(double value) {
    // The bound lies just under the largest long long (about 9.22e18), because converting a larger
    // value is undefined. Larger and non-finite values are printed by the format below instead.
    if (std::isfinite(value) && std::fabs(value) < 9e18) return std::to_string(static_cast<long long>(value));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

} // namespace

std::unique_ptr<FanControl> FanControl::open(const FileSystemRoot& root, Sleeper sleeper) {
    if (!sleeper) sleeper = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    // Checked before the connection is opened, so no request is sent with a layout that does not
    // match.
    if (tavrick_smc_layout_ok() == 0) return nullptr;
    std::uint32_t connection = tavrick_smc_open(root.root().c_str());
    if (connection == 0) {
        explainMissing(logHelper(), "fan control", "no applesmc, macsmc or hwmon chip");
        return nullptr;
    }
    // From here on the destructor closes the connection.
    std::unique_ptr<FanControl> control(new FanControl(connection, std::move(sleeper)));

    auto fnum = smc::info(connection, fourCharCode("FNum"));
    if (!fnum) return nullptr;
    auto bytes = smc::read(connection, *fnum);
    // The first byte is the number of fans; an empty answer is treated like a count of 0.
    if (!bytes || bytes->empty() || (*bytes)[0] == 0) {
        explainMissing(logHelper(), "fan control", "the machine reports no fans");
        return nullptr;
    }
    // Key names have four characters, which leaves one digit for the fan: at most F0 to F9, even
    // if the machine reports 12.
    const int count = std::min<int>((*bytes)[0], 10);

    const std::uint32_t flt = fourCharCode("flt ");
    for (int i = 0; i < count; ++i) {
        const std::string f = "F" + std::to_string(i);
        auto mode = smc::info(connection, fourCharCode(f + "Md"));
        // The mode key may be spelled with a small "m"; a fan with neither spelling is skipped.
        if (!mode) mode = smc::info(connection, fourCharCode(f + "md"));
        if (!mode) continue;
        auto target = smc::info(connection, fourCharCode(f + "Tg"));
        auto minimum = smc::info(connection, fourCharCode(f + "Mn"));
        auto maximum = smc::info(connection, fourCharCode(f + "Mx"));
        auto actual = smc::info(connection, fourCharCode(f + "Ac"));
        if (!target || !minimum || !maximum || !actual) continue;
        // writeMode sends exactly one byte, and taking a fan needs both its mode and its target
        // writable.
        if (mode->size != 1 || !(mode->attributes & writableBit) || !(target->attributes & writableBit)) continue;
        bool floats = true;
        // All four speeds must be 4-byte floats: fan decodes them as such, and setManual writes
        // the target as the raw bytes of a float.
        for (const auto* k : {&*target, &*minimum, &*maximum, &*actual})
            floats = floats && k->type == flt && k->size == 4;
        if (!floats) continue;
        // The fan keeps its own number, so ids can have gaps: if fan 0 is skipped, fan 1 is still
        // 1. The five keys share one type, so the compiler would not notice a wrong order here.
        control->keys_.emplace(i, FanKeys{*mode, *target, *minimum, *maximum, *actual});
    }
    if (control->keys_.empty()) {
        // Fans that only take a duty cycle are shown, never driven.
        explainMissing(logHelper(), "fan control", "no fan takes a writable speed target");
        return nullptr;
    }
    return control;
}

FanControl::~FanControl() { tavrick_smc_close(connection_); }

std::vector<std::int64_t> FanControl::ids() const {
    std::vector<std::int64_t> out;
    for (const auto& [id, keys] : keys_) out.push_back(id);
    return out;
}

// Fans that do not read completely are left out, so the list can be shorter than ids.
std::vector<FanState> FanControl::fans() const {
    std::vector<FanState> out;
    for (const auto& [id, keys] : keys_)
        if (auto state = fan(id)) out.push_back(*state);
    return out;
}

// Each call reads the controller again. One value that cannot be read gives nothing for the whole
// fan, so callers never get a state filled in with zeros.
std::optional<FanState> FanControl::fan(std::int64_t id) const {
    auto it = keys_.find(id);
    if (it == keys_.end()) return std::nullopt;
    const FanKeys& k = it->second;
    auto exact = [&](const Key& key) -> std::optional<double> {
        auto bytes = read(key);
        auto value = bytes ? smc::floatBits(*bytes) : std::nullopt;
        if (!value || !std::isfinite(*value)) return std::nullopt;
        return static_cast<double>(*value);
    };
    auto minimum = exact(k.minimum), maximum = exact(k.maximum), actual = exact(k.actual);
    auto target = floatValue(k.target);
    auto mode = read(k.mode);
    if (!minimum || !maximum || !actual || !target || !mode || mode->empty()) return std::nullopt;
    return FanState{id, *minimum, *maximum, *actual, *target, (*mode)[0] != 0};
}

// Reads only the mode byte, so it can answer even when the fan's speeds do not read.
std::optional<std::uint8_t> FanControl::mode(std::int64_t id) const {
    auto it = keys_.find(id);
    if (it == keys_.end()) return std::nullopt;
    auto bytes = read(it->second.mode);
    if (!bytes || bytes->empty()) return std::nullopt;
    return (*bytes)[0];
}

std::int32_t FanControl::writeMode(const FanKeys& k, std::uint8_t mode) {
    if (k.mode.size != 1) return -1;
    return tavrick_smc_write(connection_, k.mode.key, 1, k.mode.type, k.mode.attributes, &mode);
}

// Reads up to ten times with a 50 ms pause after each miss, the last included. A mode that never
// changes therefore costs the 500 ms that setManual names in its note.
bool FanControl::waitForMode(const FanKeys& k, std::uint8_t mode) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto bytes = read(k.mode);
        if (bytes && !bytes->empty() && (*bytes)[0] == mode) return true;
        sleep_(std::chrono::milliseconds(50));
    }
    return false;
}

std::string FanControl::modeText(const FanKeys& k) const {
    auto bytes = read(k.mode);
    if (!bytes || bytes->empty()) return "?";
    return std::to_string((*bytes)[0]);
}

bool FanControl::setManual(std::int64_t id, double target) {
    auto it = keys_.find(id);
    if (it == keys_.end()) return false;
    // Read before anything is written: it gives the range for the clamp and tells whether the fan
    // was automatic, which decides the way back if the target fails.
    auto state = fan(id);
    if (!state) return false;
    const FanKeys& k = it->second;
    const std::string name = "fan " + std::to_string(id);

    // A target that is not a number would pass the clamp unchanged, and a
    // range whose minimum is not below its maximum would clamp below the
    // minimum: neither reaches the fan.
    if (std::isnan(target)) {
        notes_.push_back(name + ": target is not a number, nothing written");
        return false;
    }
    if (!(state->minimum < state->maximum)) {
        notes_.push_back(name + ": minimum " + number(state->minimum) + " is not below maximum " +
                         number(state->maximum) + ", nothing written");
        return false;
    }
    const double t = std::min(std::max(target, state->minimum), state->maximum);

    // The target is tried even when this write fails, so the note below can report both results.
    const std::int32_t modeResult = writeMode(k, 1);
    // Stays -1 when the target key is not 4 bytes long, which then counts as a failed write.
    std::int32_t targetResult = -1;
    if (k.target.size == 4) {
        const float value = static_cast<float>(t);
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        targetResult = tavrick_smc_write(connection_, k.target.key, 4, k.target.type, k.target.attributes, bytes);
    }
    notes_.push_back(name + ": mode \u2190 manual " + resultText(modeResult) + ", target \u2190 " + number(t) + " " +
                     resultText(targetResult));
    if (modeResult != 0 || targetResult != 0) {
        // A fan the system was driving must not stay manual at a target it
        // never took: it goes back as it was.
        if (modeResult == 0 && !state->manual)
            notes_.push_back(name + ": mode \u2190 automatic " + resultText(writeMode(k, 0)) + ", target not taken");
        return false;
    }

    // Both writes were accepted by now, so a false from here on does not mean that the fan is
    // automatic.
    if (waitForMode(k, 1)) return true;
    notes_.push_back(name + ": mode still reads " + modeText(k) + " after 500 ms");
    return false;
}

// Needs only the stored keys, not a full reading, so a fan whose speeds no longer read can still
// be handed back.
bool FanControl::setAutomatic(std::int64_t id) {
    auto it = keys_.find(id);
    if (it == keys_.end()) return false;
    const FanKeys& k = it->second;
    const std::string name = "fan " + std::to_string(id);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::int32_t result = writeMode(k, 0);
        // A refused write skips the polling and costs only the 100 ms pause below; an accepted
        // write that never shows costs about 600 ms, so three attempts take at most about 1.8 s.
        if (result == 0 && waitForMode(k, 0)) {
            if (attempt > 1) notes_.push_back(name + ": automatic on attempt " + std::to_string(attempt));
            return true;
        }
        notes_.push_back(name + ": mode \u2190 automatic " + resultText(result) + ", reads " + modeText(k) +
                         " (attempt " + std::to_string(attempt) + ")");
        sleep_(std::chrono::milliseconds(100));
    }
    return false;
}

// Goes on after a failure, so one stubborn fan does not keep the others from being handed back.
// Fans that are already automatic are written too.
std::vector<std::int64_t> FanControl::setAllAutomatic() {
    std::vector<std::int64_t> stillManual;
    for (std::int64_t id : ids())
        if (!setAutomatic(id)) stillManual.push_back(id);
    return stillManual;
}

// The swap leaves the list empty, so each note is handed out once; until then notes pile up.
std::vector<std::string> FanControl::takeNotes() {
    std::vector<std::string> out;
    out.swap(notes_);
    return out;
}

} // namespace tavrick
