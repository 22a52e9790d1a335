#pragma once

#include "Fans/FanState.h"
#include "Readings/Sensors/SMC.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// Reads the machine's fans and switches each between the system's automatic
// control and a manual target speed: the only writer of controller keys.
// Every write is followed by a read-back of the fan's mode, and every write
// and every failed read-back leaves a note. Destroying it closes its
// connection but hands no fan back. Used from one thread; the setters block
// for their read-backs (up to about 0.5 s, or 1.8 s to hand a fan back).
class FanControl {
public:
    using Key = SMCKey;
    struct FanKeys {
        Key mode;
        Key target;
        Key minimum;
        Key maximum;
        Key actual;
        bool operator==(const FanKeys&) const = default;
    };
    // Waits between read-backs; tests pass one that does not sleep.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // Nothing when the controller cannot be opened or has no fan that can
    // be controlled.
    static std::unique_ptr<FanControl> open(const FileSystemRoot& root, Sleeper sleeper = {});
    ~FanControl();
    FanControl(const FanControl&) = delete;
    FanControl& operator=(const FanControl&) = delete;

    const std::map<std::int64_t, FanKeys>& keys() const { return keys_; }
    std::vector<std::int64_t> ids() const;

    // Every controllable fan that reads completely now, by number.
    std::vector<FanState> fans() const;
    std::optional<FanState> fan(std::int64_t id) const;
    std::optional<std::uint8_t> mode(std::int64_t id) const;

    // Takes the fan at `target` clamped to its range; true when it then
    // reads manual. A target that is not a number, or a fan whose minimum is
    // not below its maximum, is refused with a note and nothing written. A
    // fan in automatic mode whose target write fails is handed back.
    bool setManual(std::int64_t id, double target);
    // Hands the fan back; true when it then reads automatic.
    bool setAutomatic(std::int64_t id);
    // The fans that may still be manual after handing every fan back.
    std::vector<std::int64_t> setAllAutomatic();
    std::vector<std::string> takeNotes();

    std::optional<std::vector<std::uint8_t>> read(const Key& key) const { return smc::read(connection_, key); }
    std::optional<double> floatValue(const Key& key) const { return smc::floatValue(connection_, key); }

private:
    FanControl(std::uint32_t connection, Sleeper sleeper) : connection_(connection), sleep_(std::move(sleeper)) {}
    std::int32_t writeMode(const FanKeys& keys, std::uint8_t mode);
    bool waitForMode(const FanKeys& keys, std::uint8_t mode);
    std::string modeText(const FanKeys& keys) const;

    std::uint32_t connection_ = 0;
    Sleeper sleep_;
    std::map<std::int64_t, FanKeys> keys_;
    std::vector<std::string> notes_;
};

} // namespace tavrick
